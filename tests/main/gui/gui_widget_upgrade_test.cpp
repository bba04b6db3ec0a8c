// Upgrade, version, OTA and readout widgets through the real widget core, with a wrapper table that
// records the slots it is given. The widget timers are not created: the version readout is stepped
// by calling its timer callback, and waits go to a recording sleeper.
#include "main/gui/gui_manager.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/gui_widget_disp_priv.h"
#include "main/gui/gui_widget_upgrade.h"
#include "main/gui/wrapper/gui_wrapper.h"
#include "main/gui/wrapper/wrapper_upgrade.h"

#include "tests/support/gui_queue_record.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Guards gCalls, gPermit and the stored download record. It is not recursive and note() takes it,
// so a function here has to call note() before it locks the mutex itself.
std::mutex gLock;
std::vector<std::string> gCalls;  // slots, waits, posted events and link calls in their order
std::vector<uint8_t> gPermit;
GuiWrapperDownloadRecord gDownload{};
// This global outlives a test, so a test that sets -1 has to put 0 back before it ends.
int32_t gDownloadResult = 0;  // what the download slot answers: -1 for a refused download

void note(const std::string& s)
{
    std::lock_guard<std::mutex> lock(gLock);
    gCalls.push_back(s);
}

// One function per slot number S, because a slot receives just its argument and cannot tell which
// slot it is. The number and the argument's first byte go into the log: slot 11 called with a byte
// of 1 gives "slot 11 1", and a null argument gives the number alone.
template <uint32_t S>
int32_t record(void* arg)
{
    note("slot " + std::to_string(S) + (arg != nullptr ? " " + std::to_string(*static_cast<uint8_t*>(arg)) : ""));
    return 0;
}

// The block as the DspVerRead slot writes it: PA33 at 0, H123 at 5, B012 at 15, TX05 at 20, RX07 at
// 25, EQ001 at 45.
int32_t verRead(void* arg)
{
    note("slot 92");
    char* out = static_cast<char*>(arg);
    const struct {
        size_t at;
        const char* text;
    } fields[] = {{0, "PA33"}, {5, "H123"}, {15, "B012"}, {20, "TX05"}, {25, "RX07"}, {45, "EQ001"}};
    // The texts are copied without terminators and the bytes between them stay as the caller left
    // them, so readers have to go by offset and length. The digits of H123 are at 6 to 8, those of
    // RX07 at 27 and 28.
    for (const auto& f : fields) {
        memcpy(out + f.at, f.text, strlen(f.text));
    }
    return 0;
}

int32_t permitSet(void* arg)
{
    note("slot 94");
    std::lock_guard<std::mutex> lock(gLock);
    const auto* p = static_cast<const uint8_t*>(arg);
    // The bytes are copied so that a test can look at the answer after the widget has returned.
    gPermit.assign(p, p + GUI_OTA_PERMIT_SIZE);
    return 0;
}

int32_t downloadSet(void* arg)
{
    note("slot 95");
    std::lock_guard<std::mutex> lock(gLock);
    // The record is kept before the result is returned, so a test can see what was asked for even
    // when the slot refuses.
    gDownload = *static_cast<const GuiWrapperDownloadRecord*>(arg);
    return gDownloadResult;
}

void sleepRecord(uint32_t ms)
{
    note("sleep " + std::to_string(ms));
}

void notePosted(const GuiMsg& msg)
{
    // Exactly large enough: "post 0x" takes 7 characters, an id up to 8 hex digits, and the
    // terminator 1.
    char id[16];
    snprintf(id, sizeof(id), "post 0x%x", msg.msg_id);
    note(id);
}

}  // namespace

// The __wrap_ prefix is the form to which the linker's --wrap option redirects calls. It goes
// before the C++ symbol, in which 34 is the length of the function name and v an empty parameter
// list, and extern "C" keeps it from being mangled again. If the wrapped function gets a
// parameter, its symbol changes and this name has to follow.
extern "C" int32_t __wrap__Z34guiWrapperWirelesTxAutoPairFlagClrv()
{
    note("tx auto-pair clear");
    return 0;
}

extern "C" int32_t __wrap__Z34guiWrapperWirelesRxAutoPairFlagClrv()
{
    note("rx auto-pair clear");
    return 0;
}

namespace {

// The widget record, the slot table and the hooks are shared by the whole process, so the
// constructor sets up all that these tests rely on and the destructor takes the hooks and slots
// out again.
class UpgradeWidgetTest : public sbtest::SandboxTest {
protected:
    UpgradeWidgetTest()
    {
        GuiWidgetCbkTable t{};
        t.slot[GUI_WIDGET_CBK_FACTORY_RESET] = record<GUI_WIDGET_CBK_FACTORY_RESET>;
        t.slot[GUI_WIDGET_CBK_FORCE_SRC_IN_CLR] = record<GUI_WIDGET_CBK_FORCE_SRC_IN_CLR>;
        // Fills the whole range of upgrade slots with a starter that does nothing. This has to
        // come before the assignments below, which replace some of these entries with recorders.
        for (uint32_t s = GUI_WIDGET_CBK_UPGRADE_BT_USB; s <= GUI_WIDGET_CBK_UPGRADE_BT_UDISK; ++s) {
            t.slot[s] = [](void*) -> int32_t { return 0; };
        }
        t.slot[GUI_WIDGET_CBK_UPGRADE_BT_USB] = record<GUI_WIDGET_CBK_UPGRADE_BT_USB>;
        t.slot[GUI_WIDGET_CBK_UPGRADE_WIRELESS_TX_UDISK] = record<GUI_WIDGET_CBK_UPGRADE_WIRELESS_TX_UDISK>;
        t.slot[GUI_WIDGET_CBK_UPGRADE_WIRELESS_RX_UDISK] = record<GUI_WIDGET_CBK_UPGRADE_WIRELESS_RX_UDISK>;
        t.slot[GUI_WIDGET_CBK_UPGRADE_HDMI_UDISK] = record<GUI_WIDGET_CBK_UPGRADE_HDMI_UDISK>;
        t.slot[GUI_WIDGET_CBK_UPGRADE_DSP_UDISK] = record<GUI_WIDGET_CBK_UPGRADE_DSP_UDISK>;
        t.slot[GUI_WIDGET_CBK_UPGRADE_BT_UDISK] = record<GUI_WIDGET_CBK_UPGRADE_BT_UDISK>;
        t.slot[GUI_WIDGET_CBK_DSP_VER_READ] = verRead;
        t.slot[GUI_WIDGET_CBK_EZ_PLAY_SYMPHONY_FUNC_SET] = record<GUI_WIDGET_CBK_EZ_PLAY_SYMPHONY_FUNC_SET>;
        t.slot[GUI_WIDGET_CBK_OTA_PERMIT_SET] = permitSet;
        t.slot[GUI_WIDGET_CBK_DOWNLOAD_SET] = downloadSet;
        t.slot[GUI_WIDGET_CBK_SYS_REBOOT] = record<GUI_WIDGET_CBK_SYS_REBOOT>;
        guiWidgetRegisterCbk(&t);
        // Waits are logged and return at once, so the two 500 waits of the system readout cost no
        // time but can still be checked.
        guiWidgetDispSleepSet(sleepRecord);
        guiqueue::onPost(notePosted);
        set([](GuiWidgetSetting& s) { s = GuiWidgetSetting{}; });
        guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
        // Discards what the setup itself logged, so that a test starts with an empty log.
        calls();
    }
    ~UpgradeWidgetTest() override
    {
        // The post hook goes before the queue is emptied, and emptying it keeps events posted by
        // one test from reaching the next.
        guiqueue::onPost(nullptr);
        guiqueue::clear();
        guiWidgetDispSleepSet(nullptr);
        GuiWidgetCbkTable none{};
        guiWidgetRegisterCbk(&none);
    }

    // Returns the log and empties it in one step, so each comparison sees only what happened since
    // the previous read. Called as a plain statement, it discards what came before.
    static std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(gLock);
        std::vector<std::string> out;
        out.swap(gCalls);
        return out;
    }
    // Runs f with the core's record lock held. f should only change fields, since taking that lock
    // again on the same thread would hang.
    template <typename F>
    static void set(F f)
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        f(guiWidgetRecord());
    }
    static GuiWidgetSetting rec()
    {
        GuiWidgetSetting s{};
        guiWidgetSettingGet(&s);
        return s;
    }
    // Empties the stored record too, so an empty result means that no answer was given since the
    // last read.
    static std::vector<uint8_t> permitRecord()
    {
        std::lock_guard<std::mutex> lock(gLock);
        std::vector<uint8_t> out;
        out.swap(gPermit);
        return out;
    }
};

// The 45-byte offer as the OTA link posts it.
std::array<uint8_t, GUI_OTA_OFFER_SIZE> offer(uint32_t module, std::array<uint8_t, 3> version, uint16_t magic)
{
    // Multi-byte values go low byte first: a magic of 1 becomes 01 00 at 31 and 32. Bytes not set
    // here stay zero, and the four at 24 all differ so that a swapped or shifted copy would show.
    std::array<uint8_t, GUI_OTA_OFFER_SIZE> b{};
    b[0] = static_cast<uint8_t>(module);
    memcpy(&b[4], "firmware_name_20_chr", 20);  // fills the field: no terminator
    b[24] = 0x78, b[25] = 0x56, b[26] = 0x34, b[27] = 0x12;
    memcpy(&b[28], version.data(), 3);
    b[31] = static_cast<uint8_t>(magic), b[32] = static_cast<uint8_t>(magic >> 8);
    b[33] = 2;
    b[37] = 0x10, b[38] = 0x20;
    b[41] = 3;
    return b;
}

TEST_F(UpgradeWidgetTest, AnOfferIsRefusedOnlyForTheVersionTheBlockShowsWithMagicOne)
{
    // The texts come from verRead: module 0 is compared with bytes 6 to 8, module 1 with 27 and
    // 28, module 2 with 22 and 23, module 3 with 2 and 3. A permit of 0 is a refusal and needs
    // both the same version and a magic of 1.
    const struct {
        uint32_t module;
        std::array<uint8_t, 3> version;
        uint16_t magic;
        uint8_t permit;
    } cases[] = {
        {0, {'1', '2', '3'}, 1, 0},  // the HDMI chip's three digits
        {0, {'1', '2', '3'}, 0, 1},  // another magic
        {0, {'1', '2', '4'}, 1, 1},
        {0, {'2', '3', 0}, 1, 1},    // the positions one past the field
        {1, {'0', '7', 0}, 1, 0},    // the receiver's two characters
        {1, {'0', '7', '9'}, 1, 0},  // a two-character field ignores the third byte
        {1, {'0', '5', 0}, 1, 1},    // the transmitter's version is not the receiver's
        {2, {'0', '5', 0}, 1, 0},
        {2, {'5', 0, 0}, 1, 1},
        {3, {'3', '3', 0}, 1, 0},  // the system's two digits after "PA"
        {3, {'3', '4', 0}, 1, 1},
        {3, {'3', '3', 0}, 2, 1},
        {4, {'3', '3', 0}, 1, 1},  // any other part is always taken
    };
    for (const auto& c : cases) {
        const auto bytes = offer(c.module, c.version, c.magic);
        guiWidgetOtaPermitChkProcess(bytes.data());
        const std::vector<uint8_t> p = permitRecord();
        // The previous read emptied the record, so a full size proves that this offer got its own
        // answer, and p[0] can be read.
        ASSERT_EQ(p.size(), GUI_OTA_PERMIT_SIZE) << "module " << c.module;
        EXPECT_EQ(p[0], c.permit) << "module " << c.module << " version " << c.version[0] << c.version[1]
                                  << " magic " << c.magic;
    }
}

TEST_F(UpgradeWidgetTest, ThePermitRecordCarriesTheOffersFieldsAtTheirPlaces)
{
    const auto bytes = offer(4, {0, 0, 0}, 0);
    guiWidgetOtaPermitChkProcess(bytes.data());
    EXPECT_EQ(calls(), (std::vector<std::string>{"slot 92", "slot 94"}));
    const std::vector<uint8_t> p = permitRecord();
    // Starts from zeros, so a byte that is not named below has to be zero in the answer. The
    // offer's byte 33 moves to 12, its name from 4 to 16, bytes 24 to 27 to 36, 37 and 38 to 40,
    // and 41 to 44.
    std::vector<uint8_t> want(GUI_OTA_PERMIT_SIZE, 0);
    want[0] = 1;
    want[8] = 4;
    want[12] = 2;
    memcpy(&want[16], "firmware_name_20_chr", 20);
    want[36] = 0x78, want[37] = 0x56, want[38] = 0x34, want[39] = 0x12;
    want[40] = 0x10, want[41] = 0x20;
    want[44] = 3;
    EXPECT_EQ(p, want);

    // The HDMI chip's offer stops the widgets first; module 5 is refused without an answer.
    guiWidgetOtaPermitChkProcess(offer(0, {'1', '2', '3'}, 1).data());
    // Stopping the widgets may log other calls, so only the cleared source and the final answer
    // are checked.
    const std::vector<std::string> c = calls();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.back(), "slot 94");
    EXPECT_NE(std::find(c.begin(), c.end(), "slot 22 0"), c.end()) << "the source cleared";
    EXPECT_EQ(permitRecord()[0], 0) << "the version installed";
    guiWidgetOtaPermitChkProcess(offer(5, {0, 0, 0}, 0).data());
    guiWidgetOtaPermitChkProcess(nullptr);
    // Neither offer even reads the version block, which would have logged "slot 92".
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(permitRecord().empty());
}

TEST_F(UpgradeWidgetTest, DownloadOnEntersTheUpgradeStateAndOffReturnsToTheSource)
{
    set([](GuiWidgetSetting& s) { s.aud_src = 2; });
    guiWidgetOtaDownloadProcess(1, 0);
    EXPECT_EQ(guiManagerAppStateGet(), static_cast<uint32_t>(GUI_SYS_STATE_UPGRADE));
    EXPECT_EQ(gDownload.enable, 1u);
    guiWidgetOtaDownloadProcess(0, 4);
    EXPECT_EQ(gDownload.enable, 0u);
    EXPECT_EQ(gDownload.reason, 4u);
    EXPECT_EQ(guiManagerAppStateGet(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_OPT));

    // A download the link refused (a bad name, a file that cannot be opened) leaves the state and
    // the screen alone: the keys stay answered.
    gDownloadResult = -1;
    // Drops the calls of the accepted download, so that the comparison below sees the refused one
    // alone.
    calls();
    guiWidgetOtaDownloadProcess(1, 0);
    gDownloadResult = 0;
    EXPECT_EQ(gDownload.enable, 1u);
    EXPECT_EQ(guiManagerAppStateGet(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_OPT));
    EXPECT_EQ(calls(), std::vector<std::string>{"slot 95"});

    // A stick upgrade's end returns to the source only from the upgrade state.
    guiManagerAppStateSet(GUI_SYS_STATE_UPGRADE);
    guiWidgetUdiskUpgradeDoneProcess(0);
    EXPECT_EQ(guiManagerAppStateGet(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_OPT));
    // From the menu, the same call has to leave the state as it is.
    guiManagerAppStateSet(GUI_SYS_STATE_MENU);
    guiWidgetUdiskUpgradeDoneProcess(0);
    EXPECT_EQ(guiManagerAppStateGet(), static_cast<uint32_t>(GUI_SYS_STATE_MENU));
}

TEST_F(UpgradeWidgetTest, TheLastPercentResetsAndRebootsAsItsBytesSay)
{
    // The four values are the module, the percent, the reboot flag and the reset flag. 99 does
    // nothing, while 100 and above count as the end, and when both flags apply the reset comes
    // before the reboot event.
    const struct {
        GuiUpgradePercent progress;
        std::vector<std::string> calls;
    } cases[] = {
        {{0, 100, 1, 1}, {"slot 11 1", "post 0x8035"}},
        {{0, 99, 1, 1}, {}},
        {{7, 100, 1, 1}, {}},  // the download's own progress
        {{2, 100, 1, 1}, {"post 0x8035"}},  // a reset only follows the HDMI chip's
        {{0, 100, 0, 1}, {"slot 11 1"}},
        {{0, 101, 1, 0}, {"post 0x8035"}},
    };
    for (const auto& c : cases) {
        guiWidgetUpgradePercentProcess(&c.progress);
        EXPECT_EQ(calls(), c.calls) << "module " << c.progress.module << " at " << c.progress.percent;
    }
    guiWidgetUpgradePercentProcess(nullptr);
    guiWidgetSysReboot();
    // Covers both calls above: the null progress logs nothing, and the reboot slot gets a null
    // argument, so no value follows its number.
    EXPECT_EQ(calls(), (std::vector<std::string>{"slot 99"}));
}

TEST_F(UpgradeWidgetTest, TheSystemReadoutClearsTheAutoPairFlagsWalksTenStepsAndResets)
{
    set([](GuiWidgetSetting& s) { s.wireless_aud_sts = 4; });
    guiWidgetDspVerReadProcess(1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"slot 92", "tx auto-pair clear", "sleep 500", "rx auto-pair clear",
                                                 "sleep 500"}));
    // The length is given because the block has no terminators between its fields.
    EXPECT_EQ(std::string(rec().dsp_ver, 4), "PA33");
    EXPECT_EQ(std::string(rec().dsp_ver + 45, 5), "EQ001") << "the whole block is kept";
    EXPECT_EQ(rec().ver_sts, 1u);
    // The readout starts at step 1, so these eight timer turns reach step 9. The ninth turn holds
    // there and the tenth makes the reset.
    for (uint32_t step = 2; step <= 9; ++step) {
        guiWidgetVerDispTimeoutCbk(0);
        EXPECT_EQ(rec().ver_sts, step);
    }
    EXPECT_TRUE(calls().empty());
    guiWidgetVerDispTimeoutCbk(0);
    EXPECT_EQ(rec().ver_sts, 9u) << "the last step shows; the reset waits for the timer's next turn";
    EXPECT_TRUE(calls().empty()) << "no sleep on the GUI thread";
    guiWidgetVerDispTimeoutCbk(0);
    EXPECT_EQ(rec().ver_sts, 10u);
    const std::vector<std::string> c = calls();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.back(), "slot 11 0") << "the factory reset without the 5.8 GHz one";
    EXPECT_EQ(guiManagerAppStateGet(), static_cast<uint32_t>(GUI_SYS_STATE_TRANSIT));
    guiWidgetVerDispTimeoutCbk(0);
    EXPECT_TRUE(calls().empty()) << "step 10 is the last";
}

TEST_F(UpgradeWidgetTest, AUserEventEndsTheReadoutAndItsReset)
{
    guiWidgetDspVerReadProcess(1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"slot 92", "tx auto-pair clear", "sleep 500"}))
        << "the receiver's flag only while it is linked";
    // Five turns bring the readout from step 1 to step 6, well before its end.
    for (int i = 0; i < 5; ++i) {
        guiWidgetVerDispTimeoutCbk(0);
    }
    GuiMsg key{};
    key.msg_id = E_GUI_USR_EVT_DSP_VER_READ;
    guiWidgetEvtCusProcess(&key);
    EXPECT_EQ(rec().ver_sts, 0u);
    // Step 0 means no readout, and further timer turns must not start one again.
    for (int i = 0; i < 5; ++i) {
        guiWidgetVerDispTimeoutCbk(0);
    }
    EXPECT_EQ(rec().ver_sts, 0u);
    EXPECT_TRUE(calls().empty());

    // A user event while the last step shows, before the reset's turn, cancels the reset.
    guiWidgetDspVerReadProcess(1);
    calls();
    // Eight turns reach step 9 and the ninth holds there with the reset due, so the next turn
    // would make it if the event did not come first.
    for (int i = 0; i < 9; ++i) {
        guiWidgetVerDispTimeoutCbk(0);
    }
    guiWidgetEvtCusProcess(&key);
    guiWidgetVerDispTimeoutCbk(0);
    EXPECT_EQ(rec().ver_sts, 0u);
    EXPECT_TRUE(calls().empty()) << "no reset";

    // The user's readout walks to its end without a reset.
    guiWidgetDspVerReadProcess(0);
    // Without a reset there is no held turn: the ninth call already goes from 9 to 10.
    for (int i = 0; i < 9; ++i) {
        guiWidgetVerDispTimeoutCbk(0);
    }
    EXPECT_EQ(rec().ver_sts, 10u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"slot 92"}));
}

TEST_F(UpgradeWidgetTest, TheSymphonyTogglesOnlyWithArcCurrent)
{
    guiWidgetEzPlaySymphonyFuncProcess();
    EXPECT_EQ(rec().tv_symphony, 1);
    guiWidgetEzPlaySymphonyFuncProcess();
    EXPECT_EQ(rec().tv_symphony, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"slot 93 1", "slot 93 0"}));
    set([](GuiWidgetSetting& s) { s.aud_src = 1; });
    // Only the record's source has changed and the app state is still SRC_ARC, so this shows that
    // the toggle goes by the source.
    guiWidgetEzPlaySymphonyFuncProcess();
    EXPECT_EQ(rec().tv_symphony, 0);
    EXPECT_TRUE(calls().empty());
}

TEST_F(UpgradeWidgetTest, EachUpgradeEntryCallsItsStarter)
{
    const struct {
        void (*entry)(void);
        uint32_t slot;
    } cases[] = {
        {guiWidgetBtUsbUpgradeProcess, GUI_WIDGET_CBK_UPGRADE_BT_USB},
        {guiWidgetWirelessTxUdiskUpgradeProcess, GUI_WIDGET_CBK_UPGRADE_WIRELESS_TX_UDISK},
        {guiWidgetWirelessRxUdiskUpgradeProcess, GUI_WIDGET_CBK_UPGRADE_WIRELESS_RX_UDISK},
        {guiWidgetHdmiUDiskUpgradeProcess, GUI_WIDGET_CBK_UPGRADE_HDMI_UDISK},
        {guiWidgetDspUDiskUpgradeProcess, GUI_WIDGET_CBK_UPGRADE_DSP_UDISK},
        {guiWidgetBtUDiskUpgradeProcess, GUI_WIDGET_CBK_UPGRADE_BT_UDISK},
    };
    for (const auto& c : cases) {
        c.entry();
        // The whole log is compared, so an entry has to call its own slot once, with a null
        // argument, and no other recorded slot.
        EXPECT_EQ(calls(), (std::vector<std::string>{"slot " + std::to_string(c.slot)}));
    }
}

}  // namespace
