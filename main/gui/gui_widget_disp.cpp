/*
 * Turns widget values into short front-panel texts and passes them to the guiOpsDisp calls, which
 * hold a text for a time, scroll it, blink it or leave it standing. Where a value has a fixed
 * range or a name table, one outside it draws nothing. Timed texts name a follow-up: home, or
 * history while the subwoofer is pairing. The record is read and written under
 * guiWidgetRecordLock, which is released before the display call because the follow-ups take the
 * same lock. The menu and amplifier read-outs sleep between texts and so block the calling thread.
 */
#include "main/gui/gui_widget_disp.h"
#include "main/gui/gui_widget_disp_priv.h"

#include "common/support/support.h"
#include "main/gui/gui_ops.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/timerd/gui_log.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kBlinkMs = 500;
constexpr uint16_t kScrollMs = 350;
constexpr uint16_t kHoldMs = 1000;
constexpr uint16_t kLongMs = 5000;

// The position is the choice number, so a new entry in the middle would rename the ones after it.
// "S4H " and "S8H " carry a trailing space to fill four characters.
constexpr const char* kAutoStandby[] = {"S15M", "S30M", "S60M", "S4H ", "S8H ", "S12H", "S24H", "S48H", "S000"};
constexpr const char* kScreensaver[] = {"005S", "030S", "060S", "000S"};

// N is deduced from the table, so the bound follows when entries are added. An index at or past
// the end gives null, which callers test before drawing.
template <size_t N>
const char* nameOf(const char* const (&table)[N], uint32_t index)
{
    return index < N ? table[index] : nullptr;
}

// Returns a copy, so the lock is free again before the caller makes its display calls.
uint32_t currentDimmer()
{
    std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
    return guiWidgetRecord().lcd_dimmer_lvl;
}

}  // namespace

void guiWidgetDispPowerIdle(void)
{
    // The dimmer goes first, so the dashes already appear at the recorded level.
    guiOpsDispDimmerSet(currentDimmer(), 0);
    guiOpsDispBlinkOnceStr("----", 3, kBlinkMs, kBlinkMs, guiWidgetDispIdleMark);
}

void guiWidgetDispIdleMark(void)
{
    // The null means no follow-up: the mark is the last picture of the power-down sequence.
    guiOpsDispAdaptiveStr("-   ", nullptr);
}

void guiWidgetDispPowerOnBlink(void)
{
    guiOpsDispBlinkStr("----", kBlinkMs, kBlinkMs);
}

void guiWidgetDispFactoryReset(uint8_t withHome)
{
    guiWidgetLcdDimmerDispProcess(3, 0);
    if (withHome != 0) {
        guiOpsDispScrollOnceStr("RSET", 1, kScrollMs, kHoldMs, guiWidgetDispHome);
    } else {
        // Five showings of 5000 ms keep the text up for about 25 s before the idle mark.
        guiOpsDispStaticOnceStr("RSET", 5, kLongMs, guiWidgetDispIdleMark);
    }
}

// The choice is a table index, not a duration: 2 shows "S60M" for timeMs and then home, while 9 or
// more leaves the panel as it was.
void guiWidgetDispAutoStandby(uint32_t choice, uint16_t timeMs)
{
    const char* text = nameOf(kAutoStandby, choice);
    if (text != nullptr) {
        guiOpsDispStaticOnceStr(text, 1, timeMs, guiWidgetDispHome);
    }
}

void guiWidgetDispAutoScreensaver(uint32_t choice, uint16_t timeMs)
{
    const char* text = nameOf(kScreensaver, choice);
    if (text != nullptr) {
        guiOpsDispStaticOnceStr(text, 1, timeMs, guiWidgetDispHome);
    }
}

namespace {

// Used for the upmix text alone, whose words are doubled to 22 or 24 characters; the smaller step
// moves that long string along faster than kScrollMs would.
constexpr uint16_t kXupmixScrollMs = 150;
// Serves both guiWidgetDispEq and the EQ step of the version read-out. Modes 6 and 7 share one
// text.
constexpr const char* kEqNames[] = {"MUSC", "MOVI", "GAME", "VOIC", "SPRT", "NIGT", "EQST", "EQST"};
constexpr const char* kLedNames[] = {"LED OFF", "LED 20", "LED 40", "LED 60", "LED 80", "LED 100"};
constexpr uint32_t kMaxDimmer = 5;
// Has to agree with the constant of the same name in gui_widget_disp_status.cpp, as both are
// compared with music_sts.
constexpr uint32_t kMusicPlaying = 2;

// History while the subwoofer link is pairing, home otherwise.
GuiOpsDispCbk homeOrHistory()
{
    // The follow-up is picked when the text starts, not when it ends. guiWidgetDispHistory looks
    // at the pairing status again when it runs.
    std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
    const bool pairing = guiWidgetRecord().wireless_aud_sts == GUI_WIRELESS_AUD_STS_PAIRING;
    // Only the address is returned. Both functions take the record lock themselves, so calling one
    // inside this scope would deadlock on the non-recursive mutex.
    return pairing ? guiWidgetDispHistory : guiWidgetDispHome;
}

// Levels are stored unsigned with their zero point at neutral, and the text shows the distance
// from it. With "BS", max 12 and neutral 6, level 9 gives "BS+3", 6 gives "BS 0" and 2 gives
// "BS-4". A level above max returns before anything is drawn.
void signedLevel(const char* prefix, uint8_t level, uint8_t max, uint8_t neutral, uint16_t timeMs, GuiOpsDispCbk done)
{
    if (level > max) {
        return;
    }
    char text[8] = {};
    if (level > neutral) {
        // The uint8_t operands are promoted to int, so the difference matches %d.
        snprintf(text, sizeof(text), "%s+%d", prefix, level - neutral);
    } else if (level == neutral) {
        snprintf(text, sizeof(text), "%s 0", prefix);
    } else {
        snprintf(text, sizeof(text), "%s-%d", prefix, neutral - level);
    }
    guiOpsDispStaticOnceStr(text, 1, timeMs, done);
}

// Right-aligns the number in four characters: 100 gives " 100", 42 gives "  42", 7 gives "  07"
// and 0 gives "   0". Values above 100 return without drawing.
void volumeText(uint8_t vol, uint16_t timeMs, GuiOpsDispCbk done)
{
    char text[8] = {};
    if (vol == 100) {
        snprintf(text, sizeof(text), " 100");
    } else if (vol >= 1 && vol <= 99) {
        snprintf(text, sizeof(text), "  %02d", vol);
    } else if (vol == 0) {
        snprintf(text, sizeof(text), "   0");
    } else {
        return;
    }
    guiOpsDispStaticOnceStr(text, 1, timeMs, done);
}

// Home is the fixed follow-up here; a text that must go straight back to the pairing blink needs
// homeOrHistory instead.
void scrollOnce(const char* text, uint16_t speedMs, uint16_t holdMs)
{
    guiOpsDispScrollOnceStr(text, 1, speedMs, holdMs, guiWidgetDispHome);
}

}  // namespace

void guiWidgetDispBass(uint8_t level, uint16_t timeMs)
{
    signedLevel("BS", level, 12, 6, timeMs, homeOrHistory());
}

void guiWidgetDispTreble(uint8_t level, uint16_t timeMs)
{
    signedLevel("TB", level, 12, 6, timeMs, homeOrHistory());
}

void guiWidgetDispCenter(uint8_t level, uint16_t timeMs)
{
    signedLevel("MR", level, 12, 6, timeMs, homeOrHistory());
}

void guiWidgetDispSurround(uint8_t level, uint16_t timeMs)
{
    signedLevel("SR", level, 12, 6, timeMs, homeOrHistory());
}

// Same text and range as guiWidgetDispSurround, but it goes home even while the subwoofer pairs.
void guiWidgetDispSurVol(uint8_t level, uint16_t timeMs)
{
    signedLevel("SR", level, 12, 6, timeMs, guiWidgetDispHome);
}

// Runs from 0 to 10 around 5, so level 8 shows "SRR+3".
void guiWidgetDispSurroundRight(uint8_t level, uint16_t timeMs)
{
    signedLevel("SRR", level, 10, 5, timeMs, guiWidgetDispHome);
}

void guiWidgetDispSurroundLeft(uint8_t level, uint16_t timeMs)
{
    signedLevel("SRL", level, 10, 5, timeMs, guiWidgetDispHome);
}

// Runs from 0 to 6 around 3, so level 1 shows "UP-2". There is no time parameter; the text stays 5
// s.
void guiWidgetDispHeight(uint8_t level)
{
    signedLevel("UP", level, 6, 3, kLongMs, homeOrHistory());
}

void guiWidgetDispEq(uint32_t eqMode, uint16_t timeMs)
{
    const char* text = nameOf(kEqNames, eqMode);
    if (text != nullptr) {
        guiOpsDispStaticOnceStr(text, 1, timeMs, homeOrHistory());
    }
}

void guiWidgetDispEqReset(uint16_t timeMs)
{
    guiOpsDispStaticOnceStr("EQRS", 1, timeMs, guiWidgetDispHome);
}

// Differs from guiWidgetDispVolume only in its follow-up, which brings the pairing blink back.
// guiWidgetDispMute uses it for the unmute text.
void guiWidgetVolDispHistorySet(uint8_t vol, uint16_t timeMs)
{
    volumeText(vol, timeMs, homeOrHistory());
}

void guiWidgetDispVolume(uint8_t vol, uint16_t timeMs)
{
    volumeText(vol, timeMs, guiWidgetDispHome);
}

void guiWidgetDispToneVolume(uint8_t toneVol, uint16_t timeMs)
{
    if (toneVol > 3) {
        return;
    }
    char text[8] = {};
    snprintf(text, sizeof(text), "PT %d", toneVol);
    guiOpsDispStaticOnceStr(text, 1, timeMs, homeOrHistory());
}

void guiWidgetDispLcdDimmer(uint32_t level)
{
    if (level > kMaxDimmer) {
        return;
    }
    char text[8] = {};
    // The cast makes the argument match %u on platforms where uint32_t is not unsigned int.
    snprintf(text, sizeof(text), "DIM %u", static_cast<unsigned>(level));
    guiOpsDispStaticOnceStr(text, 1, kLongMs, guiWidgetDispHome);
}

// The level is an index, not a percentage: 3 scrolls "LED 60", and 6 or more draws nothing.
void guiWidgetDispLedDimmer(uint32_t level)
{
    const char* text = nameOf(kLedNames, level);
    if (text != nullptr) {
        scrollOnce(text, kScrollMs, kHoldMs);
    }
}

void guiWidgetDispUdiskPlayMode(uint32_t mode)
{
    if (mode <= 1) {
        guiOpsDispStaticOnceStr(mode == 0 ? "ALL" : "ONE", 1, kLongMs, guiWidgetDispHome);
    }
}

void guiWidgetDispSurEn(uint8_t on, uint16_t holdMs)
{
    scrollOnce(on != 0 ? "SUR ON" : "SUR OFF", kScrollMs, holdMs);
}

void guiWidgetDispVirtualX(uint8_t on, uint16_t holdMs)
{
    scrollOnce(on != 0 ? "VRT X ON" : "VRT X OFF", kScrollMs, holdMs);
}

void guiWidgetDispXupmix(uint8_t on, uint16_t holdMs)
{
    {
        // The flag is set for on and off alike. guiWidgetDecoderAudFmtShowProcess reads and clears
        // it to leave out one Dolby format text, which would otherwise cover this one.
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        guiWidgetRecord().xupmix_shown = 1;
    }
    scrollOnce(on != 0 ? "XUPMIX ON    XUPMIX ON" : "XUPMIX OFF    XUPMIX OFF", kXupmixScrollMs, holdMs);
}

void guiWidgetDispSalesArea(uint32_t salesArea)
{
    scrollOnce(salesArea == 0 ? "USA" : "OTHER", kScrollMs, kHoldMs);
}

// guiWidgetDispHome calls this with 1 while shop_mode_en is set, so "DEMO ON" has no follow-up of
// its own. For the same reason the flag must be cleared before the "DEMO OFF" scroll ends, or home
// puts "DEMO ON" back.
void guiWidgetDispShopMode(uint8_t on)
{
    if (on != 0) {
        guiOpsDispAdaptiveStr("DEMO ON", nullptr);
    } else {
        scrollOnce("DEMO OFF", kScrollMs, kHoldMs);
    }
}

void guiWidgetDispBypass(uint8_t on)
{
    if (on != 0) {
        guiOpsDispStaticOnceStr("FLAT", 1, kLongMs, guiWidgetDispHome);
    } else {
        scrollOnce("EXIT", kScrollMs, kHoldMs);
    }
}

// Leaving the test draws nothing here, so the panel keeps its present text.
void guiWidgetDispStandardTest(uint8_t on)
{
    if (on != 0) {
        scrollOnce("STANDARD", kScrollMs, kHoldMs);
    }
}

void guiWidgetDispEqTest(uint8_t on)
{
    if (on != 0) {
        scrollOnce("EQ Test", kScrollMs, kHoldMs);
    }
}

void guiWidgetDispPcbaTest(uint8_t on)
{
    if (on != 0) {
        guiOpsDispAdaptiveStr("PCBA", nullptr);
    } else {
        // "PCBA" was put up without a follow-up, so home has to be drawn explicitly on leaving.
        guiWidgetDispHome();
    }
}

void guiWidgetDispMachineTest(uint8_t on)
{
    if (on != 0) {
        guiOpsDispAdaptiveStr("PDT", nullptr);
    } else {
        guiWidgetDispHome();
    }
}

void guiWidgetDispErp(uint8_t on)
{
    if (on != 0) {
        guiOpsDispAdaptiveStr("ERP", nullptr);
    }
}

void guiWidgetDispPdtMode(void)
{
    guiOpsDispAdaptiveStr("TEST", nullptr);
}

void guiWidgetDispBlank(void)
{
    guiOpsDispAdaptiveStr("    ", nullptr);
}

void guiWidgetDispTv(void)
{
    guiOpsDispAdaptiveStr("- TV -", nullptr);
}

void guiWidgetDispTvBlink(uint8_t keep)
{
    // Compared with 1 rather than with zero: a keep of 2 goes home like 0.
    guiOpsDispBlinkOnceStr("- TV -", 1, kBlinkMs, kBlinkMs, keep == 1 ? guiWidgetDispTv : guiWidgetDispHome);
}

void guiWidgetDispScan(void)
{
    guiOpsDispBreathStr("SCAN");
}

void guiWidgetDispDownLoad(void)
{
    guiOpsDispAdaptiveStr("UP--", nullptr);
}

void guiWidgetDispPercent(const GuiUpgradePercent* percent)
{
    if (percent == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // Indexed by module; the last entry has no letter. %3d pads to three places, so module 0 at 42
    // gives "D 42" and module 5 at 7 gives "SL  7".
    constexpr const char* kFormats[] = {"D%3d", "H%3d", "B%3d", "T%3d", "R%3d", "SL%3d", "SR%3d", "%3d"};
    const char* format = nameOf(kFormats, percent->module);
    if (format == nullptr) {
        return;
    }
    char text[16] = {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format comes from a table and the warning is switched off around this call, so every
    // entry in kFormats must take exactly one integer.
    snprintf(text, sizeof(text), format, percent->percent);
#pragma GCC diagnostic pop
    guiOpsDispAdaptiveStr(text, nullptr);
}

void guiWidgetDispPlayTime(uint32_t minutes, uint32_t seconds)
{
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        // Times that arrive while nothing is playing are dropped, so they can't overwrite a pause
        // or stop text. The guard releases the lock on this return too.
        if (guiWidgetRecord().music_sts != kMusicPlaying) {
            return;
        }
    }
    char text[16] = {};
    snprintf(text, sizeof(text), "%02u:%02u", static_cast<unsigned>(minutes), static_cast<unsigned>(seconds));
    guiOpsDispAdaptiveStr(text, guiWidgetDispHistory);
}

void guiWidgetDispUDiskFileIdx(uint32_t fileIdx)
{
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        // Marks the file as already announced: guiWidgetDispUDiskMusicSts shows an index only when
        // it differs from this one.
        guiWidgetRecord().last_usb_file_idx = fileIdx;
    }
    char text[16] = {};
    // Pads to four digits, so 12 gives "0012". Larger numbers grow wider, and ten digits still fit
    // the buffer.
    snprintf(text, sizeof(text), "%04u", static_cast<unsigned>(fileIdx));
    guiOpsDispStaticOnceStr(text, 1, kLongMs, guiWidgetDispHome);
}

namespace {

constexpr uint16_t kVerMs = 2000;
constexpr uint32_t kMenuParamPauseMs = 1000;
constexpr uint32_t kAmpPauseMs = 3500;
constexpr int kMenuOffset = 5;

void verLevel(const char* prefix, uint8_t level, uint8_t max, uint8_t neutral)
{
    signedLevel(prefix, level, max, neutral, kVerMs, guiWidgetDispHome);
}

// The level steps of the version read-out.
struct VerLevelStep {
    GuiDspVerStep step;
    const char* prefix;
    // A pointer to member names the field without an object; the read-out applies it to its own
    // copy of the settings with w.*row.level.
    uint8_t GuiWidgetSetting::*level;
};
constexpr VerLevelStep kVerLevelSteps[] = {
    {GUI_DSP_VER_STEP_BASS, "BS", &GuiWidgetSetting::bass},
    {GUI_DSP_VER_STEP_CENTER, "MR", &GuiWidgetSetting::center},
    {GUI_DSP_VER_STEP_TREBLE, "TB", &GuiWidgetSetting::treble},
    {GUI_DSP_VER_STEP_SURROUND, "SR", &GuiWidgetSetting::sur_vol},
};

}  // namespace

// Steps 1 to 5 copy text out of the block, 6 names the EQ mode and 7 to 10 show levels. From step
// 6 on the block is not touched and may be null.
void guiWidgetDispDspVer(uint8_t step, const char* block)
{
    // Byte offsets by step: step 2 shows bytes 5 to 9 and step 3 starts at 15, so bytes 10 to 14
    // are never shown.
    constexpr size_t kFieldAt[] = {0, 5, 15, 20, 25};
    constexpr size_t kFieldSize = 5;
    static_assert(25 + kFieldSize <= GUI_WIDGET_DSP_VER_SIZE, "version fields lie inside the block");
    // Steps count from 1, so the number of offsets equals the last field step; a new field step
    // without an offset fails to compile.
    static_assert(sizeof(kFieldAt) / sizeof(kFieldAt[0]) == GUI_DSP_VER_STEP_LAST_FIELD, "a field a step");
    if (step < GUI_DSP_VER_STEP_FIRST_FIELD || step > GUI_DSP_VER_STEP_LAST) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    if (step <= GUI_DSP_VER_STEP_LAST_FIELD) {
        if (block == nullptr) {
            DBG_MOD_ERR(gGuiDbg, "Param Error!");
            return;
        }
        // Zero-filled and longer than a field, so the five copied bytes end in a terminator even
        // though the block has none between fields.
        char text[8] = {};
        memcpy(text, block + kFieldAt[step - GUI_DSP_VER_STEP_FIRST_FIELD], kFieldSize);
        guiOpsDispStaticOnceStr(text, 1, kVerMs, guiWidgetDispHome);
        return;
    }
    GuiWidgetSetting w{};
    guiWidgetSettingGet(&w);
    if (step == GUI_DSP_VER_STEP_EQ) {
        const char* text = nameOf(kEqNames, w.eq_mode);
        if (text != nullptr) {
            guiOpsDispStaticOnceStr(text, 1, kVerMs, guiWidgetDispHome);
        }
        return;
    }
    for (const VerLevelStep& row : kVerLevelSteps) {
        if (row.step == step) {
            // Same range as guiWidgetDispBass: a stored 4 reads "BS-2".
            verLevel(row.prefix, w.*row.level, 12, 6);
            return;
        }
    }
}

void guiWidgetDispMenuParam(void)
{
    // Has to come before the get, since w is a copy and would not pick up a later refresh.
    guiWidgetSettingRefresh();
    GuiWidgetSetting w{};
    guiWidgetSettingGet(&w);
    const struct {
        const char* format;
        uint8_t value;
    } rows[] = {{"CEN %d", w.center}, {"SRR %d", w.sur_right}, {"SRL %d", w.sur_left}, {"HGT %d", w.height}};
    for (const auto& row : rows) {
        char text[16] = {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        snprintf(text, sizeof(text), row.format, static_cast<int>(row.value) - kMenuOffset);
#pragma GCC diagnostic pop
        // Each text is given 5 s, but the next one follows after the 1 s pause. Only the last can
        // stay its full time and then go home.
        guiOpsDispStaticOnceStr(text, 1, kLongMs, guiWidgetDispHome);
        guiWidgetDispSleep(kMenuParamPauseMs);
    }
}

// Blocks the caller for four pauses of 3.5 s, 14 s in all. The highest byte read is block[11].
void guiWidgetDispAmpSts(const uint8_t* block)
{
    if (block == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // Little-endian: bytes 02 01 00 00 are 258 and scroll as "ERR:258".
    const uint32_t faults = sb::loadLe32(block);
    char text[24] = {};
    snprintf(text, sizeof(text), "ERR:%u", static_cast<unsigned>(faults));
    guiOpsDispScrollOnceStr(text, 1, kScrollMs, 0, guiWidgetDispHome);
    guiWidgetDispSleep(kAmpPauseMs);
    constexpr const char* kAmps[] = {"LR", "C", "SKY"};
    for (size_t i = 0; i < 3; ++i) {
        // The index picks the second byte of each amplifier's group of three: 5, 8 and 11. It
        // prints as unpadded hex, so 0x0a shows as "a".
        snprintf(text, sizeof(text), "%s:R6A:%x", kAmps[i], static_cast<unsigned>(block[4 + 3 * i + 1]));
        guiOpsDispScrollOnceStr(text, 1, kScrollMs, 0, guiWidgetDispHome);
        guiWidgetDispSleep(kAmpPauseMs);
    }
}
