/*
 * Keeps the upmixer value and the last sound profile asked for, and turns changes to them into
 * work done elsewhere. An upmixer value goes out through a registered callback, a profile change
 * becomes two command lines run through quorid_exec, and a key body goes to a second registered
 * callback. All state sits in one object of separate atomics, so each field is consistent by
 * itself but not with the others. None of the setters checks the init flag.
 */
#include "main/gui/wrapper/wrapper_dolby.h"

#include "main/gui/wrapper/wrapper_log.h"
#include "platform/quorid/quorid.h"

#include <array>
#include <atomic>
#include <cstdio>

namespace {

// The audio-input daemon's upmix setting and the value byte it reads.
constexpr uint32_t kGstSetXupmix = 29;
constexpr size_t kGstSetXupmixByte = 3;

// One past the last profile, so the first request for any mode 0 to 7 differs from it and runs the
// tool.
constexpr uint8_t kNoProfile = 8;
constexpr uint8_t kLastProfile = 7;
constexpr size_t kCommandSize = 200;
// The first effect configuration the audio-server host preloads; it also configures Dolby.
constexpr const char* kDolbyConfig = "/res/xml/ppc_dolby.xml";
// Indexed by EQ mode. Modes 6 and 7 share a name, yet going from 6 to 7 still runs the tool,
// because modes are compared, not names.
constexpr std::array<const char*, kLastProfile + 1> kProfiles = {"music",   "movie", "game",        "voice",
                                                                 "dynamic", "night", "personalize", "personalize"};

struct DolbyObj {
    std::atomic<uint8_t> init{0};
    std::atomic<uint8_t> xupmix{0};
    std::atomic<GuiWrapperDolbyGstSetFct> gstSet{nullptr};
    std::atomic<uint8_t> lastMode{kNoProfile};
    std::atomic<int32_t (*)(uint32_t)> msgSnd{nullptr};
};

DolbyObj gGuiWrapperDolbyThisObj;

}  // namespace

// Clears only the upmixer value; the last mode and both callbacks survive an exit and a new init.
void guiWrapperDolbyInit(void)
{
    DolbyObj& o = gGuiWrapperDolbyThisObj;
    if (o.init.load() != 0) {
        return;
    }
    o.xupmix = 0;
    o.init = 1;
    DBG_MOD_ERR(gWrapperDbg, "guiWrapperDolbyInit %d!", o.init.load());
}

void guiWrapperDolbyExit(void)
{
    gGuiWrapperDolbyThisObj.init = 0;
}

void guiWrapperDolbyGstSetRegister(GuiWrapperDolbyGstSetFct fct)
{
    gGuiWrapperDolbyThisObj.gstSet = fct;
}

void guiWrapperDolbyXupmixSet(const uint8_t*, const uint8_t* xupmix)
{
    if (xupmix == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "xupmix_set =%d", *xupmix);
    gGuiWrapperDolbyThisObj.xupmix = *xupmix;
    // A value of 1 goes out as {0, 0, 0, 1}. The array ends with this call, so a receiver that
    // needs it later must copy it.
    std::array<uint8_t, 4> values{};
    values[kGstSetXupmixByte] = *xupmix;
    const GuiWrapperDolbyGstSetFct send = gGuiWrapperDolbyThisObj.gstSet.load();
    if (send != nullptr) {
        send(kGstSetXupmix, values.data());
    }
}

uint8_t guiWrapperDolbyXupmixGet(void)
{
    return gGuiWrapperDolbyThisObj.xupmix.load();
}

void guiWrapperUpmix_set(uint8_t eqMode, uint8_t virtEn)
{
    DolbyObj& o = gGuiWrapperDolbyThisObj;
    DBG_MOD_ERR(gWrapperDbg, "last_mode=%d, eq_mode=%d!", o.lastMode.load(), eqMode);
    // The exchange comes first, so a mode above 7 is stored too: 3, 9, 3 runs the tool for both
    // 3s. The range test also guards the kProfiles index.
    if (o.lastMode.exchange(eqMode) == eqMode || eqMode > kLastProfile) {
        return;
    }
    std::array<char, kCommandSize> line{};
    const int n =
        snprintf(line.data(), line.size(),
                 "mervane -w dolby -speakers lr:c:lrs:lrrs:lfe -config file=%s:endpoint=internal_speaker"
                 "%s %s %s",
                 kDolbyConfig, virtEn != 0 ? ":virt-enable" : " ", "-drc drc-mode=disable -profile", kProfiles[eqMode]);
    // A line cut short would run the tool with a profile it was not meant to get.
    if (n < 0 || static_cast<size_t>(n) >= line.size()) {
        DBG_MOD_ERR(gWrapperDbg, "command too long: %d", n);
        return;
    }
    quorid_exec(line.data(), 0);
    quorid_exec("mervane -u dolby", 0);
}

void guiWrapperDolbyMsgSndRegister(int32_t (*snd)(uint32_t cmd))
{
    gGuiWrapperDolbyThisObj.msgSnd = snd;
}

int32_t guiWrapperDolbyMsgSnd(uint32_t cmd)
{
    // Loaded once, so the pointer tested is the one called even if another thread registers
    // meanwhile.
    const auto snd = gGuiWrapperDolbyThisObj.msgSnd.load();
    const int32_t ret = snd != nullptr ? snd(cmd) : -1;
    if (ret != 0) {
        DBG_MOD_ERR(gWrapperDbg, "guiWrapperDolbyMsgSnd failed, ret[%d]", static_cast<int>(ret));
        return -1;
    }
    return 0;
}

void guiWrapperDolbyPowerOn(const void*)
{
}
void guiWrapperDolbyPowerOff(const void*)
{
}
void guiWrapperDolbyFactoryReset(const void*)
{
}
void guiWrapperDolbySurEnSet(const void*)
{
}
void guiWrapperDolbyEqSet(const void*)
{
}
void guiWrapperDolbyMuteSet(const void*)
{
}
void guiWrapperDolbyVolSet(const void*)
{
}
void guiWrapperDolbyBassSet(const void*)
{
}
void guiWrapperDolbyTrebleSet(const void*)
{
}
