// Upgrade, version, OTA and service-readout widgets.
#include "main/gui/gui_widget_upgrade.h"

#include "common/support/support.h"
#include "main/device_mngr/dm_mount.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_disp.h"
#include "main/gui/gui_widget_disp_priv.h"
#include "main/gui/gui_widget_source.h"
#include "main/gui/link/wrapper_wireless.h"
#include "main/gui/wrapper/wrapper_upgrade.h"
#include "main/timerd/gui_log.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Handlers for upgrades, version readout, OTA and service data, many of which just hand a small
// buffer or null to a wrapper slot. The stateful part is the version readout:
// guiWidgetDspVerReadProcess fills the version block, shows step 1 and arms a timer, and
// guiWidgetVerDispTimeoutCbk advances ver_sts to the last step, with a factory reset there if
// asked. An OTA offer is decoded, compared with the installed versions and answered with an
// encoded permit. The shared record is copied or changed under its lock, which is released before
// display and slot calls.
constexpr uint32_t kVerStepMs = 1500;
constexpr uint32_t kAutoPairClrWaitMs = 500;
constexpr uint32_t kFactoryResetWaitMs = 500;
constexpr uint16_t kScrollMs = 350;
constexpr uint16_t kHoldMs = 1000;
constexpr uint16_t kPercentDone = 100;
// The OTA download's own progress, which never ends in a reset or a reboot.
constexpr uint32_t kModuleOtaDownload = 7;
constexpr const char* kRokuSolutionId = "Q730K";

void scrollOnce(const char* text)
{
    guiOpsDispScrollOnceStr(text, 1, kScrollMs, kHoldMs, guiWidgetDispHome);
}

template <GuiWidgetCbkSlot S>
void upgradeStart()
{
    DBG_MOD_INFO(gGuiDbg, "Upgrade Start ....!");
    guiWidgetSlotCall<S>(nullptr);
}

// Set when the last step is shown and the factory reset is due: the version timer's next turn, half
// a second later, runs it. The GUI thread takes events meanwhile, and `ver_sts` stays 9 until the
// reset, so a user event can still cancel it. Guarded by the record's lock.
bool gResetDue = false;

void verTimerArm(uint32_t ms)
{
    // A zero from guiWidgetTimerGet means there is no timer to arm; the readout then stays on the
    // step it shows.
    if (guiWidgetTimerGet(GUI_WIDGET_TIMER_VER_DISP) != 0) {
        guiWidgetTimerArm(GUI_WIDGET_TIMER_VER_DISP, ms);
    }
}

// The source state of the record's current source.
uint32_t sourceState(void)
{
    std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
    const uint32_t src = guiWidgetRecord().aud_src;
    // A source number beyond the table falls back to the ARC state instead of indexing past its
    // end.
    return src < std::size(gGuiWidgetSrcState) ? gGuiWidgetSrcState[src] : GUI_SYS_STATE_SRC_ARC;
}

// 0 when the offer holds the version installed (and says so with its magic), else 1.
uint8_t otaPermit(const GuiOtaOffer& offer, const char* block)
{
    // The table has rows for modules 0 to 3 only, so the caller must keep GUI_OTA_MODULE_OTHER and
    // above away from here.
    const GuiOtaVerField& field = GUI_OTA_VER_FIELDS[offer.module];
    // Without the magic the answer is 1 even for equal versions. For module 3 the loop compares
    // block characters 2 and 3: a block starting "PA12" against an offer of '1','2' with magic 1
    // gives 0, while '1','3' gives 1.
    bool same = offer.magic == GUI_OTA_MAGIC_SAME;
    for (size_t i = 0; i < field.len; ++i) {
        const auto have = static_cast<uint8_t>(block[field.at + i]);
        DBG_MOD_INFO(gGuiDbg, "%s_ver[%zu]=0x%x, ota_%s_ver[%zu]=0x%x!", field.name, i, have, field.name, i,
                     offer.version[i]);
        same = same && have == offer.version[i];
    }
    DBG_MOD_INFO(gGuiDbg, "magic=0x%x!", offer.magic);
    return same ? 0 : 1;
}

int32_t stickMountPath(char* out, uint32_t size)
{
    DmMntInfo info{};
    const int32_t ret = uDmGetMntInfo(&info);
    if (ret == DMR_OK) {
        // The precision stops the read at the end of acMntPath even if the path fills it without a
        // terminator. On failure out is left unwritten, so callers must check the result first.
        snprintf(out, size, "%.*s", static_cast<int>(sizeof(info.acMntPath)), info.acMntPath);
    }
    return ret;
}

// The upgrade starters in the wrapper layer find the stick through the device manager's record.
[[maybe_unused]] const bool gMntPathNamed = (guiWrapperUpgradeMntPathCbkSet(stickMountPath), true);

}  // namespace

// The array parameter is really a pointer, so the compiler does not check the length: the caller
// must supply all 45 bytes.
GuiOtaOffer guiOtaOfferDecode(const uint8_t bytes[GUI_OTA_OFFER_SIZE])
{
    GuiOtaOffer o{};
    o.module = sb::loadLe32(bytes);
    // Copies 20 bytes into a zeroed array of 21, so a name that uses all 20 is still terminated.
    memcpy(o.name.data(), bytes + 4, GUI_OTA_NAME_SIZE);
    o.size = sb::loadLe32(bytes + 24);
    memcpy(o.version.data(), bytes + 28, GUI_OTA_VERSION_SIZE);
    // The offer is packed: version takes bytes 28 to 30 and magic follows at the odd offset 31,
    // where a normal struct would insert padding. Each field is therefore loaded from its own
    // offset.
    o.magic = sb::loadLe16(bytes + 31);
    o.compress = sb::loadLe32(bytes + 33);
    o.offset = sb::loadLe32(bytes + 37);
    o.method = sb::loadLe32(bytes + 41);
    return o;
}

std::array<uint8_t, GUI_OTA_PERMIT_SIZE> guiOtaPermitEncode(uint8_t permit, const GuiOtaOffer& offer)
{
    // Zero-filling supplies the reserved bytes 1 to 7, which no line below writes. The offer's
    // version and magic are not sent back.
    std::array<uint8_t, GUI_OTA_PERMIT_SIZE> out{};
    out[GUI_OTA_PERMIT_OFF_PERMIT] = permit;
    sb::storeLe32(&out[GUI_OTA_PERMIT_OFF_MODULE], offer.module);
    sb::storeLe32(&out[GUI_OTA_PERMIT_OFF_COMPRESS], offer.compress);
    // Only the 20 name bytes go out, so a name of full length has no terminator in the answer.
    memcpy(&out[GUI_OTA_PERMIT_OFF_NAME], offer.name.data(), GUI_OTA_NAME_SIZE);
    sb::storeLe32(&out[GUI_OTA_PERMIT_OFF_SIZE], offer.size);
    sb::storeLe32(&out[GUI_OTA_PERMIT_OFF_OFFSET], offer.offset);
    sb::storeLe32(&out[GUI_OTA_PERMIT_OFF_METHOD], offer.method);
    return out;
}

void guiWidgetBtUsbUpgradeProcess(void)
{
    upgradeStart<GUI_WIDGET_CBK_UPGRADE_BT_USB>();
}

void guiWidgetWirelessTxUdiskUpgradeProcess(void)
{
    upgradeStart<GUI_WIDGET_CBK_UPGRADE_WIRELESS_TX_UDISK>();
}

void guiWidgetWirelessRxUdiskUpgradeProcess(void)
{
    upgradeStart<GUI_WIDGET_CBK_UPGRADE_WIRELESS_RX_UDISK>();
}

void guiWidgetHdmiUDiskUpgradeProcess(void)
{
    upgradeStart<GUI_WIDGET_CBK_UPGRADE_HDMI_UDISK>();
}

void guiWidgetDspUDiskUpgradeProcess(void)
{
    upgradeStart<GUI_WIDGET_CBK_UPGRADE_DSP_UDISK>();
}

void guiWidgetBtUDiskUpgradeProcess(void)
{
    upgradeStart<GUI_WIDGET_CBK_UPGRADE_BT_UDISK>();
}

// A nonzero reset also clears the wireless auto-pair flags and is kept in ver_disp_reset, so that
// the readout ends in a factory reset.
void guiWidgetDspVerReadProcess(uint8_t reset)
{
    // Read into a copy: other threads copy the record under its lock while the slot writes.
    std::array<char, GUI_WIDGET_DSP_VER_SIZE> block{};
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        // The copy starts from the record's content because the whole block is written back below:
        // fields the slot leaves alone keep their old text.
        memcpy(block.data(), guiWidgetRecord().dsp_ver, block.size());
    }
    guiWidgetSlotCall<GUI_WIDGET_CBK_DSP_VER_READ>(block.data());
    uint32_t wireless = 0;
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        memcpy(guiWidgetRecord().dsp_ver, block.data(), block.size());
        wireless = guiWidgetRecord().wireless_aud_sts;
    }
    if (reset != 0) {
        guiWrapperWirelesTxAutoPairFlagClr();
        guiWidgetDispSleep(kAutoPairClrWaitMs);
        DBG_MOD_INFO(gGuiDbg, "wireless connect status=%u", wireless);
        // The receiver's flag is cleared only while it is linked, so a reset readout waits 500 ms,
        // or 1 s with a linked receiver, before its first step appears.
        if (wireless == GUI_WIRELESS_AUD_STS_LINKED) {
            guiWrapperWirelesRxAutoPairFlagClr();
            guiWidgetDispSleep(kAutoPairClrWaitMs);
        }
    }
    guiWidgetDispDspVer(1, block.data());
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        guiWidgetRecord().ver_sts = 1;
        guiWidgetRecord().ver_disp_reset = reset;
        // Drops a reset left due by an earlier readout, so the new one cannot run it on its first
        // timer turn.
        gResetDue = false;
    }
    verTimerArm(kVerStepMs);
}

// The step and the reset flag are read and advanced under the record's lock, which the custom-event
// hook also takes to end the readout: a step is only stored when no user event came in between.
void guiWidgetVerDispTimeoutCbk(uint32_t)
{
    uint32_t step = 0;
    bool resetNow = false;
    std::array<char, GUI_WIDGET_DSP_VER_SIZE> block{};
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        const GuiWidgetSetting& w = guiWidgetRecord();
        // Zero means no readout is running and the last step means it has finished; a late timer
        // turn then does nothing.
        if (w.ver_sts < 1 || w.ver_sts >= GUI_DSP_VER_STEP_LAST) {
            return;
        }
        step = w.ver_sts + 1;
        // With a reset asked for, the last step takes two turns. The first shows it, sets
        // gResetDue and leaves ver_sts one short; the second computes the same step, finds the
        // flag set and resets instead of drawing.
        resetNow = gResetDue && step == GUI_DSP_VER_STEP_LAST && w.ver_disp_reset != 0;
        gResetDue = false;
        memcpy(block.data(), w.dsp_ver, block.size());
    }
    if (resetNow) {
        guiWidgetFactoryResetProcess(0);
    } else {
        guiWidgetDispDspVer(static_cast<uint8_t>(step), block.data());
        bool due = false;
        {
            std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
            const GuiWidgetSetting& w = guiWidgetRecord();
            // ver_sts is checked again because the display call ran unlocked, and a user event may
            // have ended the readout during it.
            due = step == GUI_DSP_VER_STEP_LAST && w.ver_disp_reset != 0 && w.ver_sts == step - 1;
            gResetDue = due;
        }
        if (due) {
            verTimerArm(kFactoryResetWaitMs);
            // Returns before the step is stored, which is what lets the next turn reach the last
            // step again.
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        if (guiWidgetRecord().ver_sts != step - 1) {
            return;  // ended by a user event meanwhile
        }
        guiWidgetRecord().ver_sts = step;
    }
    if (step < GUI_DSP_VER_STEP_LAST) {
        verTimerArm(kVerStepMs);
    }
}

void guiWidgetRokuPVidReadProcess(void)
{
    scrollOnce(kRokuSolutionId);
}

// Works only while source 0 is selected; on another source the flag is left alone. The new value
// is copied to a local so that the text and the slot call run without the lock.
void guiWidgetEzPlaySymphonyFuncProcess(void)
{
    uint8_t on = 0;
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        GuiWidgetSetting& w = guiWidgetRecord();
        if (w.aud_src != 0) {
            DBG_MOD_ERR(gGuiDbg, "Param Error!");
            return;
        }
        w.tv_symphony = w.tv_symphony != 0 ? 0 : 1;
        on = w.tv_symphony;
    }
    scrollOnce(on != 0 ? "TV SYMPHONY READY" : "TV SYMPHONY NOT READY");
    guiWidgetSlotCall<GUI_WIDGET_CBK_EZ_PLAY_SYMPHONY_FUNC_SET>(&on);
}

void guiWidgetAmpStsReadProcess(void)
{
    // Zeroed first, so the display never reads uninitialised bytes if the slot fills only part of
    // the block.
    std::array<uint8_t, GUI_WIDGET_AMP_STS_SIZE> block{};
    guiWidgetSlotCall<GUI_WIDGET_CBK_AMP_STS_GET>(block.data());
    guiWidgetDispAmpSts(block.data());
}

void guiWidget5p8ConnStsReadProcess(void)
{
    DBG_MOD_INFO(gGuiDbg, "****************************************");
    guiWidgetSlotCall<GUI_WIDGET_CBK_5P8_CONNECT_STATE_GET>(nullptr);
}

void guiWidgetUuidReadProcess(void)
{
    DBG_MOD_INFO(gGuiDbg, "****************************************");
    guiWidgetSlotCall<GUI_WIDGET_CBK_UUID_GET>(nullptr);
}

// The pointer must lead to at least three bytes, as only null is caught. The slot gets a local
// copy rather than the caller's const data.
void guiWidgetUuidWriteProcess(const uint8_t* uuid)
{
    if (uuid == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    DBG_MOD_INFO(gGuiDbg, "p_uuid[0] = 0x%x, p_uuid[1] = 0x%x, p_uuid[2] = 0x%x", uuid[0], uuid[1], uuid[2]);
    std::array<uint8_t, 3> copy = {uuid[0], uuid[1], uuid[2]};
    guiWidgetSlotCall<GUI_WIDGET_CBK_UUID_SET>(copy.data());
}

void guiWidgetOtaPermitChkProcess(const uint8_t* bytes)
{
    if (bytes == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    const GuiOtaOffer offer = guiOtaOfferDecode(bytes);
    // Returns before the permit slot is called, so a module number of 5 or more gets no answer at
    // all.
    if (offer.module >= GUI_OTA_MODULES) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    DBG_MOD_INFO(gGuiDbg, "mod=%u, file_name=%s, file_size=%u", offer.module, offer.name.data(), offer.size);
    // The versions are read afresh into a local block, leaving the record's copy, which the
    // readout shows, unchanged.
    std::array<char, GUI_WIDGET_DSP_VER_SIZE> block{};
    guiWidgetSlotCall<GUI_WIDGET_CBK_DSP_VER_READ>(block.data());
    if (offer.module == GUI_OTA_MODULE_HDMI) {
        guiWidgetDispPlayerStop();
    }
    // Module 4 has no version field to compare, so it is always permitted.
    const uint8_t permit = offer.module == GUI_OTA_MODULE_OTHER ? 1 : otaPermit(offer, block.data());
    DBG_MOD_INFO(gGuiDbg, "is_permit=%d!", permit);
    std::array<uint8_t, GUI_OTA_PERMIT_SIZE> record = guiOtaPermitEncode(permit, offer);
    guiWidgetSlotCall<GUI_WIDGET_CBK_OTA_PERMIT_SET>(record.data());
}

// Both start and end go to the slot first. An end then restores the current source's state
// whatever the slot returned; only a start depends on the result.
void guiWidgetOtaDownloadProcess(uint8_t on, uint8_t reason)
{
    GuiWrapperDownloadRecord record{on, reason};
    const int32_t started = guiWidgetSlotCall<GUI_WIDGET_CBK_DOWNLOAD_SET>(&record);
    if (on == 0) {
        guiManagerAppStateSet(sourceState());
        return;
    }
    // A refused download (its reply told the app) leaves the soundbar as it was: in the upgrade
    // state it would ignore every key until the app ended a download that never began.
    if (started != 0) {
        DBG_MOD_ERR(gGuiDbg, "download not started");
        return;
    }
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_INFO(gGuiDbg, "sys_state = 0x%x!", state);
    // A second start during an upgrade reaches the slot but does not redraw the download screen or
    // set the state again.
    if (state != GUI_SYS_STATE_UPGRADE) {
        guiWidgetDispDownLoad();
        guiManagerAppStateSet(GUI_SYS_STATE_UPGRADE);
    }
}

void guiWidgetOtaUpgradeDoneProcess(uint8_t module)
{
    DBG_MOD_INFO(gGuiDbg, "mod = %d!", module);
}

void guiWidgetUdiskUpgradeDoneProcess(uint8_t module)
{
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_INFO(gGuiDbg, "sys_state = 0x%x, mod = %d!", state, module);
    // Outside the upgrade state a completion message is only logged, so it cannot replace the
    // screen or state in use.
    if ((state & GUI_SYS_STATE_UPGRADE) != 0) {
        guiWidgetDispHome();
        guiManagerAppStateSet(sourceState());
    }
}

// At 99 percent this only updates the display. At 100, module 0 with both flags set calls the
// factory-reset slot first and then sends the reboot message; other modules ignore factory_reset
// but still honour reboot.
void guiWidgetUpgradePercentProcess(const GuiUpgradePercent* progress)
{
    if (progress == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    guiWidgetDispPercent(progress);
    if (progress->percent < kPercentDone || progress->module == kModuleOtaDownload) {
        return;
    }
    if (progress->module == 0 && progress->factory_reset != 0) {
        uint8_t withWireless = 1;
        guiWidgetSlotCall<GUI_WIDGET_CBK_FACTORY_RESET>(&withWireless);
    }
    if (progress->reboot != 0) {
        DBG_MOD_INFO(gGuiDbg, "Reboot Start...!");
        // The reboot is requested through a GUI message instead of calling guiWidgetSysReboot
        // directly.
        GuiMsg msg{};
        msg.msg_id = E_GUI_SYS_EVT_SYS_REBOOT;
        guiManagerAppMsgSnd(&msg);
    }
}

void guiWidgetSysReboot(void)
{
    guiWidgetSlotCall<GUI_WIDGET_CBK_SYS_REBOOT>(nullptr);
}

void guiWidgetTvSettingUpdateProcess(uint16_t)
{
}
