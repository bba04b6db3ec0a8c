// What the simulated board and pellant hold once the GUI has acted: the amplifiers' volume
// coefficients and the audio server's remote calls, read back for the tests.
#pragma once

#include "tests/pellant/pellant_harness.h"
#include "tests/support/sandbox.h"
#include "tests/support/sim_process.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace guitest {

// The eight coefficient bytes (registers 0x7C to 0x83) of the amplifier at `addr`, as hex.
inline std::string ampCoeff(const sbtest::SimProcess& sim, int addr)
{
    std::string out;
    for (int reg = 0x7C; reg < 0x84; ++reg) {
        char line[64];
        std::snprintf(line, sizeof(line), "i2c get 3 0x%02x 4 0x%02x", addr, reg);
        out += sim.ctl(line).substr(2, 2);
    }
    return out;
}

// A volume table entry as the amplifier holds it: the word twice.
inline std::string ampEntry(const uint8_t e[4])
{
    char text[24];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x%02x%02x%02x%02x", e[0], e[1], e[2], e[3], e[0], e[1], e[2], e[3]);
    return text;
}

// How many lines pellant has logged so far.
inline size_t pellantLines(const sbtest::Sandbox& sandbox)
{
    return pellanttest::lines(sandbox.read(pellanttest::kPellantOut)).size();
}

// The remote calls pellant logged from its line `from` on, by their ids.
inline std::vector<int> pellantIdsFrom(const sbtest::Sandbox& sandbox, size_t from)
{
    std::vector<int> ids;
    const auto all = pellanttest::lines(sandbox.read(pellanttest::kPellantOut));
    for (size_t i = from; i < all.size(); ++i) {
        const auto at = all[i].find(":func_id=");
        if (at != std::string::npos) {
            ids.push_back(std::stoi(all[i].substr(at + 9)));
        }
    }
    return ids;
}

}  // namespace guitest
