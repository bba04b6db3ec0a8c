/*
 * Spreads settings changed in the GUI over the modules that have to follow them: the wireless
 * link, amplifiers, HDMI, Bluetooth, music, Dolby, DTS and Brontal. A widget slot takes a pointer
 * to the new value, updates the shared setting record where it keeps one, and calls its modules
 * one after another. The volume slots store the value first and then hold the music volume lock
 * while they pass it to the link, the amplifiers and music. Further functions send commands to the
 * state manager, pass messages to the GUI manager and read version texts.
 */
#include "main/gui/wrapper/wrapper_general.h"

#include "main/acfg/acfg_cus_flash.h"
#include "main/acfg/acfg_item_idx.h"
#include "main/am/aee/aee.h"
#include "main/am/am.h"
#include "main/gui/link/wrapper_brontal.h"
#include "main/gui/link/wrapper_wireless.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/tone/gui_tone.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_amp.h"
#include "main/gui/wrapper/wrapper_bt.h"
#include "main/gui/wrapper/wrapper_dolby.h"
#include "main/gui/wrapper/wrapper_dts.h"
#include "main/gui/wrapper/wrapper_hdmi.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "platform/quorid/quorid.h"
#include "platform/sbdev/sb_sysfs.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr const char* kKernelVersionNode = "/sys/devices/platform/fd_kernel_version/fd_kernel_version";
constexpr uint32_t kRebootTries = 5;
constexpr std::chrono::milliseconds kRebootRetry{50};
constexpr size_t kKernelVersionRead = 10;
constexpr uint8_t kAppVersion = 0x33;
constexpr uint16_t kEqVersion = 0x001;
constexpr size_t kWirelessVersionSize = 10;

// Meant for 0 to 9: a value of 10 gives ':' and not 'A'.
char digit(uint32_t v)
{
    return static_cast<char>('0' + v);
}

// The path must leave room for the command in 128 bytes, since snprintf cuts off the rest. The
// results are not looked at, so a failure here shows at the earliest when the node is read.
void handOver(const char* node)
{
    char cmd[128];
    snprintf(cmd, sizeof(cmd), "chown system:system %s", node);
    quorid_exec(cmd, 0);
    snprintf(cmd, sizeof(cmd), "chmod 666 %s", node);
    quorid_exec(cmd, 0);
}

// The record's volume of the current mode takes the value; false (nothing changed) for a value
// the volume tables do not have.
bool recordVolume(const uint8_t* vol)
{
    if (vol == nullptr || *vol > GUI_VOL_MAX) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return false;
    }
    // The value is stored here; the returned EQ mode just picks the log text.
    if (guiWrapperVolSet(*vol) == GUI_EQ_MODE_NIGHT) {
        DBG_MOD_ERR(gWrapperDbg, "night_vol = %d!", *vol);
    } else {
        DBG_MOD_ERR(gWrapperDbg, "vol = %d!", *vol);
    }
    return true;
}

// The link and the amplifiers, which every volume slot starts with.
void volumeToLinkAndAmps(const uint8_t* vol)
{
    // One copy of the record supplies both the surround volume and the bass that the link call
    // takes beside the main volume.
    const GuiWrapperSetting rec = guiWrapperSettingCopy();
    guiWrapperWirelessAudVolSet(vol, rec.sur_vol, rec.bass);
    guiWrapperAmpVolSet(vol);
}

}  // namespace

// Has the signature that guiWrapperDtsMsgSndRegister takes. The sender's own error code is only
// logged; the caller sees -1.
int32_t guiWrapperMsgSnd(uint32_t cmd)
{
    handle_t handle = 0;
    if (u_am_get_app_handle_from_name(&handle, SM_APP_NAME) != 0) {
        DBG_MOD_ERR(gWrapperDbg, "fail to get handle!");
    }
    appmsg_t body{};
    body.ui4_sender_id = MSG_FROM_UI;
    body.ui4_msg_type = cmd;
    const int32_t ret = u_app_send_msg(handle, E_APP_MSG_TYPE_USER_CMD, &body, sizeof(body), nullptr, 0);
    if (ret != 0) {
        DBG_MOD_ERR(gWrapperDbg, "Snd Msg failed, ret[%d]", static_cast<int>(ret));
        return -1;
    }
    return 0;
}

void guiWrapperMsgCbk(uint16_t id, const uint8_t* data, uint16_t len)
{
    GuiMsg msg{};
    msg.msg_id = id;
    // Null data makes a message of the id alone with size 0, whatever len says. Otherwise the
    // length is checked before the narrowing cast and the copy.
    if (data != nullptr) {
        if (len > GUI_MSG_DATA_SIZE) {
            DBG_MOD_ERR(gWrapperDbg, "Param Error! len=%u", len);
            return;
        }
        msg.msg_size = static_cast<uint8_t>(len);
        memcpy(msg.data, data, len);
    }
    guiManagerAppMsgSnd(&msg);
}

void guiWrapperMenuItemGet(void* item)
{
    if (item == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "Menu Param Get!");
}

void guiWrapperMenuItemSet(uint32_t idx, const void* item)
{
    (void)idx;
    if (item == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    AcfgCusFlashParam record{};
    // The mark is read first and written only when absent, so repeated menu changes do not write
    // the flash again.
    uAcfgCusFlashGet(IDX_FLASH_WRITTEN, &record);
    if (record.flash_written != ACFG_CUS_FLASH_WRITTEN) {
        record.flash_written = ACFG_CUS_FLASH_WRITTEN;
        uAcfgCusFlashSet(IDX_FLASH_WRITTEN, &record);
    }
    DBG_MOD_ERR(gWrapperDbg, "Menu Param Set!");
}

// Fills fixed columns up to index 49 and leaves those between untouched, with no terminator, so
// the caller needs at least 50 characters, filled in beforehand.
void guiWrapperWidgetDspVerRead(char* out)
{
    if (out == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    out[0] = 'P';
    out[1] = 'A';
    out[2] = digit(kAppVersion >> 4);
    out[3] = digit(kAppVersion & 0xF);
    uint32_t hdmi = 0;
    guiWrapperHdmiVersionGet(&hdmi);
    DBG_MOD_ERR(gWrapperDbg, "hdmi_ver=0x%x!", hdmi);
    out[5] = 'H';
    // One character per part: 0x123 shows as H123.
    out[6] = digit((hdmi >> 8) & 0xFF);
    out[7] = digit((hdmi & 0xFF) >> 4);
    out[8] = digit(hdmi & 0xF);
    uint8_t bt = 0;
    guiWrapperBtVersionGet(&bt);
    DBG_MOD_ERR(gWrapperDbg, "bt_ver=0x%x!", bt);
    out[15] = 'B';
    out[16] = '0';
    out[17] = digit(bt >> 4);
    out[18] = digit(bt & 0xF);
    // The getter receives a bare pointer, so this size has to cover all that it writes. Only the
    // first two characters are shown.
    std::array<char, kWirelessVersionSize> tx{};
    guiWrapperWirelessAudTxVersionGet(tx.data());
    out[20] = 'T';
    out[21] = 'X';
    out[22] = tx[0];
    out[23] = tx[1];
    std::array<char, kWirelessVersionSize> rx{};
    guiWrapperWirelessAudSubVersionGet(rx.data());
    out[25] = 'R';
    out[26] = 'X';
    out[27] = rx[0];
    out[28] = rx[1];
    out[45] = 'E';
    out[46] = 'Q';
    out[47] = digit(kEqVersion >> 8);
    out[48] = digit((kEqVersion >> 4) & 0xF);
    out[49] = digit(kEqVersion & 0xF);
}

// Writes four characters, or nothing when the read fails or the text does not start with "V0.";
// the caller should set out beforehand. "V0.123" followed by a newline gives '1', '2', '3' and a
// space.
void guiWrapperKernelVersionGet(char out[4])
{
    handOver(kKernelVersionNode);
    // One byte more than is read, so the text stays terminated for strncmp. A short text leaves
    // zeros, which come out as spaces.
    std::array<char, kKernelVersionRead + 1> text{};
    const ssize_t n = sb_sysfs_read(kKernelVersionNode, text.data(), kKernelVersionRead);
    if (n < 0) {
        if (errno == ENOENT || errno == EACCES) {
            DBG_MOD_ERR(gWrapperDbg, "%s Open Error!", kKernelVersionNode);
        } else {
            DBG_MOD_ERR(gWrapperDbg, "%s read err ret:%d  ", kKernelVersionNode, static_cast<int>(n));
        }
        return;
    }
    constexpr size_t kPrefix = 3;
    if (strncmp(text.data(), "V0.", kPrefix) != 0) {
        return;
    }
    for (size_t i = 0; i < 4; ++i) {
        const char c = text[kPrefix + i];
        // The cast matters because isdigit is undefined for negative char values.
        out[i] = isdigit(static_cast<unsigned char>(c)) != 0 ? c : ' ';
    }
}

void guiWrapperWidgetSysReboot(const void* unused)
{
    (void)unused;
    DBG_MOD_ERR(gWrapperDbg, "System Reset!");
    // The command runs in the loop condition, so it is tried at most five times with four pauses
    // between, blocking the caller for 200 ms plus the commands' own time.
    for (uint32_t attempt = 1; quorid_exec("reboot", 0) != 0 && attempt < kRebootTries; ++attempt) {
        DBG_MOD_ERR(gWrapperDbg, "<OTA>reboot fail, try again");
        std::this_thread::sleep_for(kRebootRetry);
    }
}

// Mutes the outputs without Brontal; guiWrapperWidgetMuteSet adds that one. The Bluetooth call
// takes the value itself, the others the pointer.
void guiWrapperWidgetRoutingMuteSet(const uint8_t* mute)
{
    if (mute == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    guiWrapperBtMuteSet(*mute);
    guiWrapperWirelessAudMuteSet(mute);
    guiWrapperHdmiMuteSet(mute);
    guiWrapperMusicMuteSet(mute);
    guiWrapperDolbyMuteSet(mute);
    guiWrapperDtsMuteSet(mute);
}

void guiWrapperWidgetMuteSet(const uint8_t* mute)
{
    if (mute == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    guiWrapperBrontalMuteSet(mute);
    guiWrapperWidgetRoutingMuteSet(mute);
}

void guiWrapperWidgetVolSet(const uint8_t* vol)
{
    if (!recordVolume(vol)) {
        return;
    }
    {
        // The four volume slots all hold this lock, so two changes cannot interleave their link,
        // amplifier and music calls. Dolby, DTS and Brontal are called after its release.
        const std::unique_lock<std::mutex> lock = guiWrapperMusicVolLock();
        const GuiWrapperSetting rec = guiWrapperSettingCopy();
        // Written out instead of using volumeToLinkAndAmps because the HDMI call goes between the
        // link and the amplifiers.
        guiWrapperWirelessAudVolSet(vol, rec.sur_vol, rec.bass);
        guiWrapperHdmiVolSet(vol);
        guiWrapperAmpVolSet(vol);
        guiWrapperBtVolSet(*vol);
        guiWrapperMusicVolSet(vol);
    }
    guiWrapperDolbyVolSet(vol);
    guiWrapperDtsVolSet(vol);
    guiWrapperBrontalVolSet(vol);
}

// Leaves out the Bluetooth module and the decoders, and music takes the value through
// guiWrapperMusicBtVolSet instead of guiWrapperMusicVolSet.
void guiWrapperWidgetVolSync(const uint8_t* vol)
{
    if (!recordVolume(vol)) {
        return;
    }
    guiWrapperHdmiVolSet(vol);
    {
        const std::unique_lock<std::mutex> lock = guiWrapperMusicVolLock();
        volumeToLinkAndAmps(vol);
        guiWrapperMusicBtVolSet(vol);
    }
    guiWrapperBrontalVolSet(vol);
}

// Leaves out HDMI and Brontal. The Bluetooth module is told last, once the lock is released.
void guiWrapperWidgetVolBtSet(const uint8_t* vol)
{
    if (!recordVolume(vol)) {
        return;
    }
    {
        const std::unique_lock<std::mutex> lock = guiWrapperMusicVolLock();
        volumeToLinkAndAmps(vol);
        guiWrapperMusicBtVolSet(vol);
    }
    guiWrapperBtVolSet(*vol);
}

// The narrowest volume slot: link, amplifiers and music. The lock lasts until the function
// returns.
void guiWrapperWidgetVolWirelessSet(const uint8_t* vol)
{
    if (!recordVolume(vol)) {
        return;
    }
    const std::unique_lock<std::mutex> lock = guiWrapperMusicVolLock();
    volumeToLinkAndAmps(vol);
    guiWrapperMusicBtVolSet(vol);
}

// The decoders' members of the sound rows (surround, EQ, bass, treble) do nothing in this system:
// they take their settings from the audio-input daemon and the audio server.
void guiWrapperWidgetSurEnSet(const uint8_t* on)
{
    // The pointer goes on unchecked, so null is left to the modules; the bass and treble slots do
    // the same.
    guiWrapperMusicSurEnSet(on);
    guiWrapperDolbySurEnSet(on);
    guiWrapperDtsSurEnSet(on);
}

void guiWrapperWidgetEqSet(const uint8_t* eqMode)
{
    if (eqMode == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    // Recorded before the modules are called, so one that reads the record finds the new mode.
    guiWrapperEqModeSet(*eqMode);
    DBG_MOD_ERR(gWrapperDbg, "eq_mode = %d", *eqMode);
    guiWrapperWirelessAudEqSet(eqMode);
    guiWrapperAmpEqSet(eqMode);
    guiWrapperMusicEqSet(eqMode);
    guiWrapperDolbyEqSet(eqMode);
    guiWrapperDtsEqSet(eqMode);
    guiWrapperBrontalEqSet(eqMode);
}

// Modes below 6 are refused, since this slot is for modes with a curve of their own. The curve's
// gains go into the record, and music gets the full structure while the other modules get just the
// mode number. Brontal is not told.
void guiWrapperWidgetCusEqSet(const GuiWrapperMusicCusEq* eq)
{
    constexpr uint32_t kFirstCurveMode = 6;
    if (eq == nullptr || eq->eq_mode < kFirstCurveMode) {
        DBG_MOD_ERR(gWrapperDbg, "param error!");
        return;
    }
    std::array<int16_t, GUI_WRAPPER_EQ_POINTS> gains{};
    for (size_t i = 0; i < gains.size(); ++i) {
        gains[i] = eq->points[i].gain;
    }
    guiWrapperEqPointSet(eq->eq_mode, gains.data());
    // The modules take a pointer to an 8-bit mode, so the wider field is narrowed into a local
    // first.
    const auto mode = static_cast<uint8_t>(eq->eq_mode);
    guiWrapperWirelessAudEqSet(&mode);
    guiWrapperAmpEqSet(&mode);
    guiWrapperMusicCusEqSet(eq);
    guiWrapperDolbyEqSet(&mode);
    guiWrapperDtsEqSet(&mode);
}

// Reaches just the link and music, and records nothing here, unlike guiWrapperWidgetEqSet.
void guiWrapperWidgetSrcToggleEqSet(const uint8_t* eqMode)
{
    guiWrapperWirelessAudEqSet(eqMode);
    guiWrapperMusicSrcToggleEqSet(eqMode);
}

void guiWrapperWidgetToneVolSet(const uint8_t* level)
{
    if (level == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    // As with the volume, the returned mode only picks the log text. The level is not checked
    // against a range here.
    if (guiWrapperToneVolSet(*level) == GUI_EQ_MODE_NIGHT) {
        DBG_MOD_ERR(gWrapperDbg, "night_tone_vol = %d!", *level);
    } else {
        DBG_MOD_ERR(gWrapperDbg, "tone_vol = %d!", *level);
    }
    guiWrapperBrontalToneVolSet(*level);
    guiToneVolSet(*level);
}

void guiWrapperWidgetBassSet(const uint8_t* level)
{
    guiWrapperMusicBassSet(level);
    guiWrapperDolbyBassSet(level);
    guiWrapperDtsBassSet(level);
}

void guiWrapperWidgetTrebleSet(const uint8_t* level)
{
    guiWrapperMusicTrebleSet(level);
    guiWrapperDolbyTrebleSet(level);
    guiWrapperDtsTrebleSet(level);
}

void guiWrapperWidgetXupmixGet(uint8_t* out)
{
    guiWrapperMusicXupmixGet(out);
}

void guiWrapperWidgetAutoWakeSet(const uint8_t*)
{
}

// The Bluetooth module's slots.
void guiWrapperWidgetBtStsSetProcess(const uint16_t* sts)
{
    if (sts == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    // The status is the high byte and the low byte is dropped: 0x0302 is passed on as 3, followed
    // by the recorded volume.
    const uint8_t msg[2] = {static_cast<uint8_t>(*sts >> 8), guiWrapperVolGet()};
    DBG_MOD_ERR(gWrapperDbg, "sts = %d, vol = %d", msg[0], msg[1]);
    guiWrapperBtStsSetProcess(msg);
}

void guiWrapperWidgetBtMacSet(const uint8_t* mac)
{
    if (mac == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    guiWrapperBtMacAddrSet(mac);
}

// This slot and the pair, play and pause slots below ignore their argument, so null is fine.
void guiWrapperWidgetBtSrcInSet(const void*)
{
    guiWrapperBtSrcInSet();
}

void guiWrapperWidgetBtPair(const void*)
{
    guiWrapperBtPair();
}

void guiWrapperWidgetBtPlay(const void*)
{
    guiWrapperBtPlay();
}

void guiWrapperWidgetBtPause(const void*)
{
    guiWrapperBtPause();
}

void guiWrapperWidgetMusicBtCtrl(const uint32_t* ctrl)
{
    if (ctrl == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    guiWrapperBtMusicCtrl(*ctrl);
}

void guiWrapperWidgetShopSet(const uint8_t* on)
{
    if (on == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    guiWrapperBtShopSet(*on);
}

void guiWrapperWidgetPcbaTestSet(const uint8_t* enter)
{
    if (enter == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "enter_en = %d!", *enter);
    guiWrapperBtPcbaTestSet(*enter);
}

void guiWrapperWidgetMachineTestSet(const uint8_t* enter)
{
    if (enter == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "enter_en = %d!", *enter);
    guiWrapperBtMachineTestSet(*enter);
}

// Reads 32 bits, unlike the 8-bit test and shop slots above, so the caller must not pass a pointer
// to a single byte.
void guiWrapperWidgetUsbConnSet(const uint32_t* conn)
{
    if (conn == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "usb conn = %u!", *conn);
    guiWrapperBtUsbConnSet(*conn);
}
