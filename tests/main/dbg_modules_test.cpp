// Each module's declared log shape, tied to the whole line it prints: a changed prefix or end
// (the GUI's "\n\r\n", the CEC's added newline) shows here as the line a reader would see.
#include "main/acfg/acfg_log_priv.h"
#include "main/cec/cec_dbg.h"
#include "main/cli/dbg_level.h"
#include "main/device_mngr/dm_log.h"
#include "main/gui/link/link_log.h"
#include "main/gui/ui_priv.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/playback/usb/usb_pb_log.h"
#include "main/source_in/spdif/spdif_in_priv.h"
#include "main/timerd/gui_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// An error line "text" from function "fn", line 42, with every kind of line let through and the
// module's level put back afterwards.
std::string printed(DbgModule& mod)
{
    const uint16_t was = mod.level();
    mod.setLevel(DBG_LEVEL_ALL);
    testing::internal::CaptureStdout();
    dbgModPrint(mod, DBG_LEVEL_ERROR, "fn", 42, "text");
    std::fflush(stdout);
    std::string line = testing::internal::GetCapturedStdout();
    mod.setLevel(was);
    return line;
}

TEST(DbgModulesTest, EachModulePrintsItsLineInItsShape)
{
    struct Case {
        DbgModule* mod;
        const char* line;
    };
    const Case cases[] = {
        {&gGuiDbg, "[fn,42]:<GUI>text\n\r\n"},
        {&gUiDbg, "text\n"},
        {&gAcfgDbg, "<ACFG>[fn:42]:text"},
        {&gAcfgSmDbg, "<ACFG>[fn:42]:text"},
        {&gAcfgFlashDbg, "[fn,42]:<FLASH>text\n\r\n"},
        {&gSmDbg, "<SM>[fn,42]:text"},
        {&gDmDbg, "<DM>text"},
        {&gDmFnDbg, "<DM>[fn,42]:text"},
        {&gCecDbg, "<CEC>[fn,42]:text\n"},
        {&gSpdifInDbg, "<playback_spdif_in>[fn:42] text"},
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
        EXPECT_EQ(c.line, printed(*c.mod)) << c.mod->tag();
    }
}

}  // namespace
