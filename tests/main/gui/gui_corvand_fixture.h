// corvand with pellant on the board simulator, driven as a person would: keys of the remote by
// their names, the console, and the display, the amplifiers and the store read back.
#pragma once

#include "tests/main/gui/gui_console_store.h"
#include "tests/main/gui/gui_sim_readback.h"
#include "tests/main/program_runner.h"
#include "tests/pellant/pellant_harness.h"
#include "tests/support/sim_process.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace guitest {

class CorvandTest : public sbtest::SimTest {
protected:
    std::string coeff(int addr) const { return ampCoeff(sim, addr); }
    static std::string entry(const uint8_t e[4]) { return ampEntry(e); }
    // A click of the remote's key by its name, as a person presses it, repeated until the GUI
    // manager reports `evt`: the remote's first keys may come before key input has opened it.
    // A key pressed until the GUI posts `evt` for it: again, a moment later, when the GUI dropped it
    // (powering on, say) or nothing came of it for a while (the remote not yet opened); never while
    // it is on its way, which on a loaded machine would make one click two.
    bool click(sbtest::ProgramRunner& corvand, const std::string& key, const std::string& evt)
    {
        const std::string posted = "<GUI>evt = " + evt;
        const auto giveUp = std::chrono::steady_clock::now() + pellanttest::kDeadline;
        while (std::chrono::steady_clock::now() < giveUp) {
            const size_t from = corvand.output().size();
            sim.ctl("input key KVX_Remote_Controller " + key + " click");
            const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < again) {
                if (corvand.output().find(posted, from) != std::string::npos) {
                    return true;
                }
                if (corvand.output().find("key dropped", from) != std::string::npos) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    break;
                }
                corvand.waitFor("\n", corvand.output().size(), std::chrono::milliseconds(100));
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
    // Powering on, the GUI looks for a stick, then takes its source's state: a stick that mounts
    // between the power key and that state is selected once the state is taken, a later one at once.
    static bool stickLookedFor(sbtest::ProgramRunner& corvand)
    {
        return corvand.waitFor("guiWrapperUsbUDiskFilelistSearch");
    }
    bool displayShows(const std::string& text,
                      std::chrono::milliseconds deadline = pellanttest::kDeadline) const
    {
        return pellanttest::waitFor(
            [&] { return sandbox.read("/sim/display.log").find("\"" + text) != std::string::npos; }, deadline);
    }
    // The store item `item` read through the console comes to hold `value` (its first byte): read
    // again after each answer, since the store may be written after what the test saw change.
    static bool storeReads(sbtest::ProgramRunner& corvand, int item, const std::string& value)
    {
        return consoleStoreReads(corvand, item, value);
    }
};

}  // namespace guitest
