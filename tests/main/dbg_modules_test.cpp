// Each module's declared log shape, tied to the whole line it prints: a changed prefix or end
// (the GUI's "\n\r\n", the CEC's added newline) shows here as the line a reader would see. The
// modules whose log is private to their folder are tied to their lines in their folders' tests.
#include "main/acfg/acfg_accessor.h"
#include "main/cec/cec_dbg.h"
#include "main/cli/dbg_level.h"
#include "main/device_mngr/dm_log.h"
#include "main/gui/link/link_log.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/playback/usb/usb_pb_log.h"
#include "main/timerd/gui_log.h"
#include "tests/support/dbg_line.h"

#include <gtest/gtest.h>

namespace {

TEST(DbgModulesTest, EachModulePrintsItsLineInItsShape)
{
    struct Case {
        DbgModule* mod;
        const char* line;
    };
    const Case cases[] = {
        {&gGuiDbg, "[fn,42]:<GUI>text\n\r\n"},
        {&gSmDbg, "<SM>[fn,42]:text"},
        {&gDmDbg, "<DM>text"},
        {&gDmFnDbg, "<DM>[fn,42]:text"},
        {&gCecDbg, "<CEC>[fn,42]:text\n"},
        {&gUsbPbDbg, "<playback_usb>[fn,42]:text"},
        {&gUsbPbTraceDbg, "[fn,42]:<PB_USB>text\n\r\n"},
        {&gAmpDbg, "<AMP>[fn,42]:text\n"},
        {&gBtDbg, "<BT>[fn,42]:text\n"},
        {&gEzplayDbg, "<EZPLAY>[fn,42]:text\n"},
        {&gGainDbg, "<GAIN>[fn,42]:text\n"},
        {&gGpioDbg, "<GPIO>[fn,42]:text\n"},
        {&gHdmiDbg, "<HDMI>[fn,42]:text\n"},
        {&gI2cDbg, "<I2C>[fn,42]:text\n"},
        {&gIpcDbg, "<IPC>[fn,42]:text\n"},
        {&gMusicDbg, "<MUSIC>[fn,42]:text\n"},
        {&gNandDbg, "<NAND>[fn,42]:text\n"},
        {&gRokuDbg, "<ROKU>[fn,42]:text\n"},
        {&gUsbDbg, "<USB>[fn,42]:text\n"},
        {&gWrapperDbg, "<WRAPPER>[fn,42]:text\n"},
        {&gWirelessDbg, "<WIRELESS>[fn,42]:text\n"},
        {&gUartDbg, "<UART>[fn,42]:text\n"},
        {&gAts2853Dbg, "<ATS2853>[fn,42]:text\n"},
        {&gBrontalDbg, "<BRONTAL>[fn,42]:text\n"},
        {&gOtaDbg, "<OTA>[fn,42]:text\n"},
        {&gDspUpgDbg, "<GUI>[fn,42]:text\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.line, apptest::dbgLinePrinted(*c.mod)) << c.mod->tag();
    }
}

}  // namespace
