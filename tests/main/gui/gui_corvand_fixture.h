// corvand with pellant on the board simulator, driven as a person would: keys of the remote by
// their names, the console, and the display, the amplifiers and the store read back.
#pragma once

#include "tests/main/program_runner.h"
#include "tests/pellant/pellant_harness.h"
#include "tests/support/sim_process.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace guitest {

class CorvandTest : public sbtest::SimTest {
protected:
    // The eight coefficient bytes (registers 0x7C to 0x83) of the amplifier at `addr`, as hex.
    std::string coeff(int addr) const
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
    static std::string entry(const uint8_t e[4])
    {
        char text[24];
        std::snprintf(text, sizeof(text), "%02x%02x%02x%02x%02x%02x%02x%02x", e[0], e[1], e[2], e[3], e[0], e[1], e[2],
                      e[3]);
        return text;
    }
    // A click of the remote's key by its name, as a person presses it, repeated until the GUI
    // manager reports `evt`: the remote's first keys may come before key input has opened it.
    bool click(sbtest::ProgramRunner& corvand, const std::string& key, const std::string& evt)
    {
        for (int i = 0; i < 100; ++i) {
            const size_t from = corvand.output().size();
            sim.ctl("input key KVX_Remote_Controller " + key + " click");
            if (corvand.waitFor("<GUI>evt = " + evt, from, std::chrono::milliseconds(300))) {
                return true;
            }
        }
        return false;
    }
    // The remote added and the soundbar powered on from its first idle.
    bool powerOn(sbtest::ProgramRunner& corvand)
    {
        if (!corvand.waitFor("<GUI>Power Idle!")) {
            return false;
        }
        sim.ctl("input add KVX_Remote_Controller");
        return click(corvand, "power", "0x1000") && corvand.waitFor("<GUI>sys_evt = 0x8000");
    }
    bool displayShows(const std::string& text,
                      std::chrono::milliseconds deadline = pellanttest::kDeadline) const
    {
        return pellanttest::waitFor(
            [&] { return sandbox.read("/sim/display.log").find("\"" + text) != std::string::npos; }, deadline);
    }
    // The store item `item` read through the console answers `value`.
    static bool storeReads(sbtest::ProgramRunner& corvand, int item, const std::string& value)
    {
        const size_t asked = corvand.output().size();
        corvand.send("app.acfg.get " + std::to_string(item));
        return corvand.waitFor("INT: " + value, asked);
    }
};

}  // namespace guitest
