// corvand on the board simulator: the console's GPIO command, the factory tester's frames from the
// Bluetooth module reaching the production-test events, and hidden sequences typed on the remote:
// USB tuning, and bypass mode while the allow window after power on is open.
#include "tests/main/program_runner.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using sbtest::ProgramRunner;
using TestModesCorvandTest = sbtest::SimTest;

// A frame of the Bluetooth module, 0x28 len 0x21 id payload, with its inverted byte sum.
std::string moduleFrame(uint8_t id, uint8_t value)
{
    const std::vector<uint8_t> bytes = {0x28, 0x06, 0x21, id, value};
    uint8_t sum = 0;
    std::string hex;
    for (uint8_t b : bytes) {
        sum = static_cast<uint8_t>(sum + b);
        char text[4];
        std::snprintf(text, sizeof(text), "%02X ", b);
        hex += text;
    }
    char text[3];
    std::snprintf(text, sizeof(text), "%02X", static_cast<uint8_t>(~sum));
    return hex + text;
}

// Waits (bounded) until `pred` holds: the display's writer thread shows texts on its next tick.
template <typename Pred>
bool waitUntil(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(TestModesCorvandTest, GpioConsoleTesterFramesAndSequencesFromTheRemote)
{
    sandbox.write("/tmp/vesk_ipc_app_ready", "");
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(corvand.waitFor("<GUI>Power Idle!")) << corvand.output();
    corvand.send("app.gui_manager.sdl all");

    size_t from = corvand.output().size();
    corvand.send("app.uc.gpio_set 5 1 0");
    ASSERT_TRUE(corvand.waitFor("GpioSet success", from)) << corvand.output().substr(from);
    EXPECT_EQ(corvand.output().find("not built yet", from), std::string::npos);
    EXPECT_TRUE(sbtest::containsInOrder(sim.ctl("log sysfs"), {"/sys/class/gpio/export 392\n",
                                                                "/sys/class/gpio/gpio392/direction out\n",
                                                                "/sys/class/gpio/gpio392/value 0\n"}));

    // Power on opens the allow windows; the tester then picks AUX.
    sim.ctl("input add KVX_Remote_Controller");
    bool on = false;
    for (int i = 0; i < 100 && !on; ++i) {
        from = corvand.output().size();
        sim.ctl("input key KVX_Remote_Controller power click");
        on = corvand.waitFor("<GUI>evt = 0x1000", from, std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(on) << corvand.output();
    ASSERT_TRUE(corvand.waitFor("<GUI>evt = 0x8002", from)) << corvand.output().substr(from);
    from = corvand.output().size();
    sim.ctl("serial write /dev/ttyS2 " + moduleFrame(0x09, 0));
    ASSERT_TRUE(corvand.waitFor("pdt_evt = 0xf001", from)) << corvand.output().substr(from);

    // Two display tests: patterns 4 and 0.
    from = corvand.output().size();
    const size_t display = sandbox.read("/sim/display.log").size();
    sim.ctl("serial write /dev/ttyS2 " + moduleFrame(0x0F, 0));
    ASSERT_TRUE(corvand.waitFor("pdt_evt = 0xff02", from)) << corvand.output().substr(from);
    from = corvand.output().find("pdt_evt = 0xff02", from) + 1;
    sim.ctl("serial write /dev/ttyS2 " + moduleFrame(0x0F, 0));
    ASSERT_TRUE(corvand.waitFor("pdt_evt = 0xff02", from)) << corvand.output().substr(from);
    EXPECT_TRUE(waitUntil([&] {
        return static_cast<bool>(sbtest::containsInOrder(sandbox.read("/sim/display.log").substr(display),
                                                         {"dimmer 5", "test 4", "dimmer 5", "test 0"}));
    })) << sandbox.read("/sim/display.log").substr(display);

    // N N P P P in a source state: USB tuning hands the port to the tuning tool.
    from = corvand.output().size();
    size_t sysfs = sim.ctl("log sysfs").size();
    for (const char* key : {"163", "163", "119", "119", "119"}) {
        sim.ctl(std::string("input key KVX_Remote_Controller ") + key + " click");
    }
    ASSERT_TRUE(corvand.waitFor("Usb Tuning!", from)) << corvand.output().substr(from);
    EXPECT_TRUE(waitUntil([&] {
        return sim.ctl("log sysfs").find("/sys/class/gpio/gpio509/value 1", sysfs) != std::string::npos;
    })) << sim.ctl("log sysfs").substr(sysfs);
    EXPECT_TRUE(waitUntil([&] { return sim.ctl("log serial").find(" 82 06 81 28 00 ce") != std::string::npos; }))
        << sim.ctl("log serial");
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<std::string> shell = sandbox.quoridLog();
        return !shell.empty() && shell.back() == "echo 'device' > /sys/devices/platform/kv_usb/swmode";
    }));

    // P P N V in AUX: bypass mode, shown as "FLAT", with the amplifiers' power-down line cycled.
    from = corvand.output().size();
    sysfs = sim.ctl("log sysfs").size();
    for (const char* key : {"119", "119", "163", "165"}) {
        sim.ctl(std::string("input key KVX_Remote_Controller ") + key + " click");
    }
    ASSERT_TRUE(corvand.waitFor("[---------GUI_KEY_PW_FUNC_BYPASS_TEST---------]", from)) << corvand.output().substr(from);
    ASSERT_TRUE(corvand.waitFor("evt = 0x1058", from)) << corvand.output().substr(from);
    EXPECT_TRUE(corvand.waitFor("enter_en = 1", from)) << corvand.output().substr(from);
    EXPECT_TRUE(waitUntil([&] { return sandbox.read("/sim/display.log").find("\"FLAT") != std::string::npos; }));
    EXPECT_TRUE(waitUntil([&] {
        return static_cast<bool>(sbtest::containsInOrder(
            sim.ctl("log sysfs").substr(sysfs), {"/sys/class/gpio/gpio438/value 0", "/sys/class/gpio/gpio438/value 1"}));
    })) << sim.ctl("log sysfs").substr(sysfs);
}

}  // namespace
