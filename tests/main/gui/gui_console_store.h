// The store read through corvand's debug console, as a person reads it: one "app.acfg.get" line,
// then its answer awaited whole before the next line is sent. The console takes a character every
// 40 ms, so lines sent faster than it answers only queue up behind each other, and an answer looked
// for from before the line was sent may be an earlier line's.
#pragma once

#include "tests/main/program_runner.h"

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace guitest {

// The bytes of store item `item` from the answer to one "app.acfg.get" line: the "INT:" line
// after this line's own header. Nothing when no whole answer comes.
inline std::optional<std::vector<int>> consoleStoreBytes(sbtest::ProgramRunner& corvand, int item)
{
    const size_t asked = corvand.output().size();
    corvand.send("app.acfg.get " + std::to_string(item));
    const std::string head = "get item idx=" + std::to_string(item) + " value";
    if (!corvand.waitFor(head, asked)) {
        return std::nullopt;
    }
    const size_t from = corvand.output().find(head, asked);
    // "STR:" is the answer's last line: the "INT:" line before it is whole.
    if (!corvand.waitFor("STR:", from)) {
        return std::nullopt;
    }
    const std::string& out = corvand.output();
    const size_t at = out.find("INT:", from);
    if (at == std::string::npos || at > out.find("STR:", from)) {
        return std::nullopt;
    }
    std::istringstream line(out.substr(at + 4, out.find('\n', at) - at - 4));
    std::vector<int> bytes;
    for (int b; line >> b;) {
        bytes.push_back(b);
    }
    return bytes;
}

// Reads store item `item` until its first byte is `value` (the store may be written a moment
// after what shows the change), one read at a time; false when an answer does not come or
// `deadline` passes.
inline bool consoleStoreReads(sbtest::ProgramRunner& corvand, int item, const std::string& value,
                              std::chrono::milliseconds deadline = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const std::optional<std::vector<int>> bytes = consoleStoreBytes(corvand, item);
        if (!bytes) {
            return false;
        }
        if (!bytes->empty() && std::to_string(bytes->front()) == value) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
    }
}

}  // namespace guitest
