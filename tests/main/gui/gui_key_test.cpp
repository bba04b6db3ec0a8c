// Key input: every row of the key table, the hold parser, and raw IR, panel and touch records
// through to the GUI events they post (to a recording "gui_namager").
#include "main/gui/gui_key.h"
#include "main/gui/gui_key_priv.h"
#include "main/gui/gui_manager.h"

#include "tests/main/am/app_harness.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <string>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t T = GUI_KEY_SRC_TOUCH;
constexpr uint32_t IR = GUI_KEY_SRC_IR;

// The key table as the product defines it, written as groups: one row per code, in order.
struct Group {
    // States in which the row applies, one bit each: 0x5 covers the states 0x1 and 0x4. A row
    // answers when mask and state share a bit.
    uint32_t mask;
    uint32_t source;
    uint32_t type;
    std::vector<uint32_t> codes;
    std::vector<uint16_t> events;  // one for all codes, or one per code
};

// The order of groups, and of codes in a group, is part of the expectation: the rows are compared
// with the product's table index by index. That is why neighbouring groups with the same mask,
// source and type are not merged.
const std::vector<Group> kGroups = {
    {0x5, T, 2, {116}, {0x1000}},
    {0x14FF0, T, 2, {116}, {0x1002}},
    {0x1C3F0, T, 2, {210}, {0x1008}},
    {0x14200, T, 7, {211}, {0x1010}},
    {0x14BF0, T, 2, {211}, {0x1009}},
    {0x14040, T, 8, {116}, {0x1003}},
    {0x14BF0, T, 2, {103}, {0x103D}},
    {0x14BF0, T, 4, {103}, {0x103F}},
    {0x14BF0, T, 2, {108}, {0x103E}},
    {0x14BF0, T, 4, {108}, {0x1040}},
    {0x143F0, T, 7, {1026}, {0x1011}},
    {0x80, T, 7, {1025}, {0x105B}},
    {0x1000, T, 7, {1024, 210}, {0x1062, 0x1073}},
    {0x1000, T, 7, {103}, {0x1062}},
    {0x1000, T, 2, {116, 210, 211, 108, 103}, {0x105C}},
    {0x1000, T, 5, {116}, {0x105D}},
    {0x80, IR, 13, {0x800}, {0x1058}},
    {0x10, IR, 13, {0x801}, {0x1075}},
    {0x80,
     IR,
     13,
     {0x802, 0x803, 0x80C, 0x809, 0x80D, 0x80E, 0x804},
     {0x1070, 0x1071, 0x1072, 0x1064, 0x106E, 0x106F, 0x105E}},
    {0x1000, IR, 13, {0x805}, {0x105F}},
    {0x80, IR, 13, {0x806}, {0x1060}},
    {0x1000, IR, 13, {0x807}, {0x1061}},
    {0x40, IR, 13, {0x80A}, {0x1074}},
    {0x3F0, IR, 13, {0x808, 0x80B, 0x810, 0x80F, 0x811}, {0x1065, 0x1076, 0x1077, 0x1078, 0x1079}},
    {0x5, IR, 2, {116}, {0x1000}},
    {0x14FF0, IR, 2, {116}, {0x1002}},
    {0x14200, IR, 7, {211}, {0x1010}},
    {0x143F0, IR, 2, {211, 222, 223, 248, 249, 229}, {0x1009, 0x100A, 0x100B, 0x100C, 0x100D, 0x100E}},
    {0x3F0, IR, 2, {237, 236, 238, 251, 239, 241}, {0x1025, 0x1026, 0x1027, 0x1028, 0x1029, 0x102A}},
    {0x3F0, IR, 2, {244, 242, 243, 247, 245, 246}, {0x1017, 0x1019, 0x101A, 0x1037, 0x1038, 0x1039}},
    {0x14BF0, IR, 2, {113}, {0x103B}},
    {0x143F0, IR, 8, {113}, {0x1003}},
    {0x14BF0, IR, 8, {248, 230}, {0x1073}},
    {0x14BF0, IR, 2, {103}, {0x103D}},
    {0x14BF0, IR, 4, {103}, {0x103F}},
    {0x14BF0, IR, 2, {108}, {0x103E}},
    {0x14BF0, IR, 4, {108}, {0x1040}},
    {0xBF0,
     IR,
     2,
     {232, 214, 215, 250, 233, 234, 235, 216, 217},
     {0x1042, 0x1043, 0x1044, 0x1048, 0x1049, 0x104A, 0x104E, 0x104F, 0x1050}},
    {0x143F0, IR, 2, {231}, {0x1056}},
    {0x100, IR, 7, {119}, {0x102F}},
    {0x143F0, IR, 7, {231}, {0x1054}},
    {0x200, IR, 7, {232}, {0x106D}},
    {0x14900, IR, 2, {119, 165, 163}, {0x1030, 0x1031, 0x1032}},
    {0x14A00, IR, 2, {119, 165, 163}, {0x1033, 0x1034, 0x1035}},
    {0x400, IR, 2, {165, 163, 103, 108, 119}, {0x1067, 0x1068, 0x1069, 0x106A, 0x106B}},
    {0x3F0, IR, 2, {230}, {0x1013}},
    {0x143F0, IR, 7, {226}, {0x1011}},
    {0x143F0, IR, 2, {227}, {0x1012}},
    {0x143F0, IR, 7, {228}, {0x105B}},
    {0x1000,
     IR,
     2,
     {222, 223, 248, 249, 211, 229, 226, 230, 119, 103, 108, 165, 163, 113, 231, 232, 214, 215,
      250, 233, 234, 235, 216, 217, 237, 236, 238, 251, 239, 241, 244, 242, 243, 247, 245, 246},
     {0x105C}},
};

// Flattens the groups into one row per code. The tests take their expectations from this list and
// not from gGuiKeyEvtHash, so a wrong row in the product's table cannot confirm itself.
std::vector<GuiKeyEvtRow> expectedRows()
{
    std::vector<GuiKeyEvtRow> rows;
    for (const Group& g : kGroups) {
        for (size_t i = 0; i < g.codes.size(); ++i) {
            // A single event serves all codes of the group; otherwise code i takes event i. So
            // {1024, 210} with {0x1062, 0x1073} gives two rows with different events. A group with
            // several events needs as many as it has codes, or the index runs past the vector.
            rows.push_back({g.mask, {g.source, g.type, g.codes[i]}, g.events.size() == 1 ? g.events[0] : g.events[i]});
        }
    }
    return rows;
}

// One bit per state, 18 in all. 0x2, 0x8, 0x2000 and 0x20000 are in no group's mask, so they check
// that keys yield nothing there.
constexpr uint32_t kStates[] = {0x1,   0x2,   0x4,   0x8,    0x10,   0x20,   0x40,   0x80,    0x100,
                                0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x20000};

TEST(GuiKeyTable, EveryRowInOrder)
{
    const std::vector<GuiKeyEvtRow> want = expectedRows();
    // Fatal on a mismatch, because the loop below indexes `want` up to GUI_KEY_EVT_ROWS.
    ASSERT_EQ(want.size(), GUI_KEY_EVT_ROWS);
    for (size_t i = 0; i < GUI_KEY_EVT_ROWS; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const GuiKeyEvtRow& got = gGuiKeyEvtHash[i];
        EXPECT_EQ(got.mask, want[i].mask);
        EXPECT_EQ(got.key.source, want[i].key.source);
        EXPECT_EQ(got.key.key_type, want[i].key.key_type);
        EXPECT_EQ(got.key.key_code, want[i].key.key_code);
        EXPECT_EQ(got.evt, want[i].evt);
    }
}

// Per state, each key yields the events of exactly the rows whose mask holds the state, in order.
TEST(GuiKeyTable, EveryKeyInEveryState)
{
    const std::vector<GuiKeyEvtRow> want = expectedRows();
    // A set, because one key can stand in several rows: touch type 2 code 116 has one for 0x5, one
    // for 0x14FF0 and one for 0x1000. Each key is tried once per state.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> keys;
    for (const GuiKeyEvtRow& r : want) {
        keys.insert({r.key.source, r.key.key_type, r.key.key_code});
    }
    // Two combinations added by hand instead of taken from the rows. What they should yield is
    // still worked out from the rows below.
    keys.insert({IR, GUI_KEY_TYPE_NONE, 116});
    keys.insert({IR, GUI_KEY_TYPE_HOLD_RELEASE, 103});
    for (uint32_t state : kStates) {
        for (const auto& [source, type, code] : keys) {
            // Can hold more than one event: a remote click of 119 in state 0x800 is covered by
            // both 0x14900 and 0x14A00, so 0x1030 and then 0x1033 are expected.
            std::vector<uint16_t> expected;
            for (const GuiKeyEvtRow& r : want) {
                if ((r.mask & state) != 0 && r.key.source == source && r.key.key_type == type &&
                    r.key.key_code == code) {
                    expected.push_back(r.evt);
                }
            }
            // Room for the whole table, so the matcher can never have more row numbers to give
            // than fit.
            size_t rows[GUI_KEY_EVT_ROWS];
            const GuiKeyEvt key{source, type, code};
            // The matcher gives back row indices and their count, not events; the loop below looks
            // the events up in the table.
            const size_t n = guiKeyEvtMatch(state, key, rows, GUI_KEY_EVT_ROWS);
            std::vector<uint16_t> got;
            for (size_t i = 0; i < n; ++i) {
                got.push_back(gGuiKeyEvtHash[rows[i]].evt);
            }
            EXPECT_EQ(got, expected) << "state 0x" << std::hex << state << " key " << std::dec << source << "/" << type
                                     << "/" << code;
        }
    }
}

TEST(GuiKeyTable, IrMapAndTouchCodes)
{
    std::set<int16_t> codes;
    for (const GuiKeyIrMapRow& row : gGuiKeyIrMap) {
        ASSERT_NE(row.label, nullptr);
        codes.insert(row.code);
    }
    // Only 227 is repeated, so a second code entered twice by mistake would lower the count and
    // fail here.
    EXPECT_EQ(codes.size(), 39u) << "40 rows, 227 twice";
    // 227 has two rows with different labels; the lookup gives the label of the earlier one.
    EXPECT_STREQ(guiKeyIrLabel(227), "[BTN_IR_FACTORY_PAIR]");
    EXPECT_STREQ(guiKeyIrLabel(116), "[BTN_IR_POWER]");
    // 139 has no label, yet it is among the codes below that clear the menu timer: the two lookups
    // do not cover the same codes.
    EXPECT_EQ(guiKeyIrLabel(139), nullptr);
    // 62 and 76 lie just outside the lowest and highest mapped codes, 63 and 75, and must give 0.
    const std::vector<std::pair<uint32_t, uint32_t>> touch = {{63, 1026}, {69, 103},  {70, 108}, {71, 210}, {72, 116},
                                                              {73, 1025}, {74, 1024}, {75, 211}, {62, 0},   {76, 0}};
    for (const auto& [in, out] : touch) {
        EXPECT_EQ(guiKeyTouchCodeMap(in), out) << in;
    }
    for (uint32_t code : {103u, 108u, 116u, 119u, 139u, 163u, 165u}) {
        EXPECT_EQ(guiKeyMenuTimerClrGet(code), 1) << code;
    }
    EXPECT_EQ(guiKeyMenuTimerClrGet(113), 0);
}

// The remote-key list against the lists it replaced, as they were written: the driver's codes by
// name, the simulator's typed names and the IR map's rows with their labels, in the map's order.
TEST(GuiKeyTable, RemoteKeyListGivesTheFormerLists)
{
    // Constant on the left, literal code on the right: renumbering a constant in the key list
    // fails here even if all its users change with it.
    const std::vector<std::pair<uint32_t, uint32_t>> codes = {
        {REMOTE_KEY_VOLUME_UP, 103},     {REMOTE_KEY_VOLUME_DOWN, 108},   {REMOTE_KEY_MUTE, 113},
        {REMOTE_KEY_POWER, 116},         {REMOTE_KEY_PLAY_PAUSE, 119},    {REMOTE_KEY_NEXT, 163},
        {REMOTE_KEY_PREVIOUS, 165},      {REMOTE_KEY_BT, 211},            {REMOTE_KEY_BASS_UP, 214},
        {REMOTE_KEY_BASS_DOWN, 215},     {REMOTE_KEY_TREBLE_UP, 216},     {REMOTE_KEY_TREBLE_DOWN, 217},
        {REMOTE_KEY_EARC, 222},          {REMOTE_KEY_HDMI_IN, 223},       {REMOTE_KEY_PAIR, 226},
        {REMOTE_KEY_FACTORY_PAIR, 227},  {REMOTE_KEY_FACTORY_TEST, 228},  {REMOTE_KEY_USB, 229},
        {REMOTE_KEY_UPMIX, 230},         {REMOTE_KEY_DIMMER, 231},        {REMOTE_KEY_BASS_LEVEL, 232},
        {REMOTE_KEY_CENTER_UP, 233},     {REMOTE_KEY_CENTER_DOWN, 234},   {REMOTE_KEY_TREBLE_LEVEL, 235},
        {REMOTE_KEY_MOVIE, 236},         {REMOTE_KEY_MUSIC, 237},         {REMOTE_KEY_VOICE, 238},
        {REMOTE_KEY_SPORT, 239},         {REMOTE_KEY_NIGHT, 241},         {REMOTE_KEY_SURROUND_UP, 242},
        {REMOTE_KEY_SURROUND_DOWN, 243}, {REMOTE_KEY_SURROUND_LEVEL, 244}, {REMOTE_KEY_PROMPT_UP, 245},
        {REMOTE_KEY_PROMPT_DOWN, 246},   {REMOTE_KEY_PROMPT_LEVEL, 247},  {REMOTE_KEY_OPTICAL, 248},
        {REMOTE_KEY_AUX, 249},           {REMOTE_KEY_CENTER_LEVEL, 250},  {REMOTE_KEY_GAME, 251},
    };
    for (const auto& [got, want] : codes) {
        EXPECT_EQ(got, want);
    }

    const std::map<std::string, uint32_t> typedNames = {
        {"power", 116},     {"volup", 103},     {"voldown", 108},      {"mute", 113},         {"play", 119},
        {"next", 163},      {"prev", 165},      {"earc", 222},         {"hdmi", 223},         {"optical", 248},
        {"aux", 249},       {"bt", 211},        {"usb", 229},          {"pair", 226},         {"upmix", 230},
        {"dimmer", 231},    {"bass", 232},      {"bass+", 214},        {"bass-", 215},        {"center", 250},
        {"center+", 233},   {"center-", 234},   {"treble", 235},       {"treble+", 216},      {"treble-", 217},
        {"movie", 236},     {"music", 237},     {"voice", 238},        {"sport", 239},        {"game", 251},
        {"night", 241},     {"surround", 244},  {"surround+", 242},    {"surround-", 243},    {"prompt", 247},
        {"prompt+", 245},   {"prompt-", 246},   {"factory-pair", 227}, {"factory-test", 228},
    };
    // Collected into a map, so the comparison ignores the order of kRemoteKeyRows; only names and
    // codes count.
    std::map<std::string, uint32_t> named;
    for (const RemoteKeyRow& row : kRemoteKeyRows) {
        named[row.name] = row.code;
    }
    EXPECT_EQ(named, typedNames);
    // Ties the list above to the size of the key list: a key added there without a line here
    // changes the count and fails.
    EXPECT_EQ(REMOTE_KEY_COUNT, codes.size());

    const std::vector<std::pair<int16_t, const char*>> irMap = {
        {116, "[BTN_IR_POWER]"},
        {222, "[BTN_IR_EARC]"},
        {223, "[BTN_IR_HDMI_IN]"},
        {248, "[BTN_IR_OPT]"},
        {249, "[BTN_IR_AUX]"},
        {211, "[BTN_IR_BT]"},
        {229, "[BTN_IR_USB]"},
        {226, "[BTN_IR_PAIR]"},
        {230, "[BTN_IR_XUPMIX]"},
        {119, "[BTN_IR_PLAYPAUSE]"},
        {103, "[BTN_IR_VOLUMEUP]"},
        {108, "[BTN_IR_VOLUMEDOWN]"},
        {163, "[BTN_IR_NEXTSONG]"},
        {165, "[BTN_IR_PREVIOUSSONG]"},
        {113, "[BTN_IR_MUTE]"},
        {231, "[BTN_IR_LED_DIMMER]"},
        {243, "[BTN_IR_SURROUND_SUB]"},
        {245, "[BTN_IR_PROMPT_ADD]"},
        {247, "[BTN_IR_PROMPT_VOL_LEVE]"},
        {227, "[BTN_IR_FACTORY_PAIR]"},
        {214, "[BTN_IR_BASS_UP]"},
        {215, "[BTN_IR_BASS_DOWN]"},
        {232, "[BTN_IR_BASS_VOL_LEVEL]"},
        {233, "[BTN_IR_MIDRANGE_ADD]"},
        {234, "[BTN_IR_MIDRANGE_SUB]"},
        {250, "[BTN_IR_MIDRANGE_VOL_LEVEL]"},
        {216, "[BTN_IR_TREBLE_UP]"},
        {217, "[BTN_IR_TREBLE_DOWN]"},
        {235, "[BTN_IR_TREBLE_VOL_LEVEL]"},
        {236, "[BTN_IR_MOVIE]"},
        {237, "[BTN_IR_MUSIC]"},
        {238, "[BTN_IR_VOICE]"},
        {239, "[BTN_IR_SPORT]"},
        {251, "[BTN_IR_GAME]"},
        {241, "[BTN_IR_NIGHT]"},
        {242, "[BTN_IR_SURROUND_ADD]"},
        {244, "[BTN_IR_SURROUND_VOL_LEVEL]"},
        {246, "[BTN_IR_PROMPT_SUB]"},
        {227, "[BTN_IR_FACTORY_TEST_PAIR]"},
        {228, "[BTN_IR_FACTORY_TEST_ENTER]"},
    };
    // Fatal, since the loop indexes the product's map by the length of this one. The map has 40
    // rows for 39 keys because 227 appears twice.
    ASSERT_EQ(GUI_KEY_IR_MAP_ROWS, irMap.size());
    for (size_t i = 0; i < irMap.size(); ++i) {
        SCOPED_TRACE("IR map row " + std::to_string(i));
        // Compared by position, because the order decides which label a repeated code gets.
        EXPECT_EQ(gGuiKeyIrMap[i].code, irMap[i].first);
        EXPECT_STREQ(gGuiKeyIrMap[i].label, irMap[i].second);
    }
}

// Repeats of one key in one state: the type each repeat gets, and where the hold count ends.
struct HoldCase {
    const char* name;
    uint32_t source;
    uint32_t code;
    uint32_t state;
    // Chosen long enough to tell "once" from "again": a hold that fires at 15 and started over
    // would fire at 30 as well, so 40 repeats with only {15} show that it does not.
    int repeats;
    // Five repeats make one unit, so the first, third and fifth units end at repeats 5, 15 and 25.
    // {15, 30} is a third unit reached twice, the count having started over after the first.
    std::vector<int> typedAt;  // repeat numbers (1-based) that yield `type`
    uint32_t type;
};

// Drives the hold parser directly, without records or events, and notes at which repeats it sets a
// key type. An empty list means the type must stay none throughout.
TEST(GuiKeyHold, ParserByKeyAndState)
{
    const std::vector<HoldCase> cases = {
        {"ir volume up in a source: every second repeat", IR, 103, 0x10, 6, {2, 4, 6}, 4},
        {"ir volume up while idle: nothing", IR, 103, 0x4, 6, {}, 4},
        {"ir power in a source: third unit, then again after three more", IR, 116, 0x10, 30, {15, 30}, 7},
        {"ir play in usb: third unit once (parked)", IR, 119, 0x100, 40, {15}, 7},
        {"ir mute: fifth unit", IR, 113, 0x20, 25, {25}, 8},
        {"ir bass up: every repeat", IR, 214, 0x10, 3, {1, 2, 3}, 5},
        {"ir pair in product test: first unit, again", IR, 226, 0x1000, 10, {5, 10}, 5},
        {"ir pair in a source: third unit once", IR, 226, 0x10, 40, {15}, 7},
        {"ir optical in a source: fifth unit", IR, 248, 0x40, 25, {25}, 8},
        {"touch power in optical: fifth unit", T, 116, 0x40, 25, {25}, 8},
        {"touch power in product test: first unit once", T, 116, 0x1000, 30, {5}, 5},
        {"touch bt in bt: third unit once", T, 211, 0x200, 40, {15}, 7},
        {"touch volume down in shop: every second", T, 108, 0x800, 4, {2, 4}, 4},
        {"touch 1026 in product test: first unit", T, 1026, 0x1000, 10, {5, 10}, 5},
        {"touch 1026 in a source: third unit once", T, 1026, 0x80, 40, {15}, 7},
        {"touch 1025 in aux: third unit", T, 1025, 0x80, 15, {15}, 7},
        {"an unknown key: nothing", IR, 222, 0x10, 20, {}, 7},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both counters live across the repeats of one case and start from zero for the next. The
        // parser gets their addresses, so it can carry one into the other and reset them.
        uint16_t msec = 0;
        uint16_t sec = 0;
        std::vector<int> typed;
        for (int r = 1; r <= c.repeats; ++r) {
            // Built anew with type none for each repeat, so a type found after the call was set by
            // this repeat and not left from an earlier one.
            GuiKeyEvt key{c.source, GUI_KEY_TYPE_NONE, c.code};
            // Counting the repeat is the caller's part; the parser only judges the count it is
            // given.
            ++msec;
            guiKeyHoldTypeParser(&msec, &sec, &key, c.state);
            if (key.key_type != GUI_KEY_TYPE_NONE) {
                EXPECT_EQ(key.key_type, c.type) << "repeat " << r;
                typed.push_back(r);
            }
        }
        // The whole list is compared, so a missing repeat fails as well as an extra one.
        EXPECT_EQ(typed, c.typedAt);
    }
    uint16_t msec = 0;
    guiKeyHoldTypeParser(&msec, nullptr, nullptr, 0x10);  // refused, not a crash
}

// Raw records through to the recording GUI manager.
class GuiKeyInput : public ::testing::Test {
protected:
    // Runs once for all cases of the fixture. The order counts: the sandbox before anything that
    // touches files or the shell, the recorder registered and started under the manager's name
    // before the manager's own init, so that messages sent to that name have a receiver.
    static void SetUpTestSuite()
    {
        // The manager's start reaches the display and the shell-command client: inside a root.
        sandbox_ = new sbtest::Sandbox;
        apptest::startFramework();
        gui_ = new apptest::TestApp(GUI_MANAGER_APP_NAME, 4096);
        ASSERT_EQ(apptest::registerApp(&gui_->record()), 0);
        ASSERT_EQ(u_amb_sync_start_app(gui_->record().acName), 0);
        // The manager's own start gives key input its delayed slot; its posts go to the recorder.
        ASSERT_EQ(guiManagerAppInit(GUI_MANAGER_APP_NAME, 0), 0);
    }

    // The recorder is shared by the cases, so each starts behind whatever earlier ones left in it.
    void SetUp() override { seen_ = gui_->messages().size(); }

    // Feeds one input record to the handler, as if read from the device `kind`. The record is
    // zeroed first, so its time stamp is 0.
    static void ir(uint8_t kind, uint16_t type, uint16_t code, int32_t value)
    {
        input_event ev{};
        ev.type = type;
        ev.code = code;
        ev.value = value;
        guiKeyIrProcess(kind, &ev);
    }
    // For a key record the value is 1 for a press, 2 for a repeat while held and 0 for the
    // release.
    static void irKey(uint16_t code, int32_t value) { ir(GUI_KEY_DEV_IR, EV_KEY, code, value); }
    // Press, sync record, release: the order in which a short press arrives from an input device.
    // With no repeat between them, the release is what yields the click event.
    static void irClick(uint16_t code)
    {
        irKey(code, 1);
        ir(GUI_KEY_DEV_IR, EV_SYN, SYN_REPORT, 0);
        irKey(code, 0);
    }

    // Every GUI event posted since the case began, as (id, size): a marker is posted behind them
    // and waited for, so nothing sent earlier is still on its way.
    std::vector<std::pair<uint16_t, uint8_t>> posted()
    {
        GuiMsg marker{};
        // An id that none of the expected events uses, so it cannot be taken for one of them.
        marker.msg_id = 0xFFFF;
        guiManagerAppMsgSnd(&marker);
        std::vector<std::pair<uint16_t, uint8_t>> out;
        for (;;) {
            // `out` holds the events counted in the round before, so this waits for at least one
            // message beyond them. In the first round it is empty and a single message is enough.
            EXPECT_TRUE(gui_->waitMessages(seen_ + out.size() + 1));
            const auto msgs = gui_->messages();
            // Each round reads again from seen_, so the list is emptied to avoid counting the same
            // events twice.
            out.clear();
            bool done = false;
            for (size_t i = seen_; i < msgs.size(); ++i) {
                GuiMsg m{};
                // The GuiMsg starts 8 bytes into the recorded data; copying it out avoids relying
                // on the alignment of the buffer.
                memcpy(&m, msgs[i].data.data() + 8, sizeof(m));
                if (m.msg_id == 0xFFFF) {
                    done = true;
                    // Moves past the marker, so the next call reports only what was posted after
                    // this one. The tests depend on that when they call posted() several times in
                    // a row.
                    seen_ = i + 1;
                    break;
                }
                out.push_back({m.msg_id, m.msg_size});
            }
            if (done) {
                return out;
            }
        }
    }

    static void TearDownTestSuite()
    {
        // Taken down in the reverse of the start: first the manager, then the recorder its posts
        // go to, and last the sandbox both ran in.
        guiManagerAppExit(0, 0);
        gui_->stop();  // nothing reaches the recorder while the process ends
        delete sandbox_;
        sandbox_ = nullptr;
    }

    static apptest::TestApp* gui_;
    static sbtest::Sandbox* sandbox_;
    // Index of the first recorded message not yet accounted for; moved on by posted() only.
    size_t seen_ = 0;
};

apptest::TestApp* GuiKeyInput::gui_ = nullptr;
sbtest::Sandbox* GuiKeyInput::sandbox_ = nullptr;

using Posts = std::vector<std::pair<uint16_t, uint8_t>>;

// Power is answered at the release. In off and idle a hold yields nothing, neither while it
// repeats nor when it ends; in a source the same click takes another row and gives 0x1002 instead
// of 0x1000.
TEST_F(GuiKeyInput, IrPowerPressAndRelease)
{
    for (uint32_t state : {GUI_SYS_STATE_OFF, GUI_SYS_STATE_IDLE}) {
        guiManagerAppStateSet(state);
        irKey(116, 1);
        EXPECT_EQ(posted(), Posts{}) << "a press alone posts nothing";
        irKey(116, 0);
        EXPECT_EQ(posted(), (Posts{{0x1000, 1}}));
        irKey(116, 1);
        irKey(116, 2);
        irKey(116, 2);
        irKey(116, 0);
        EXPECT_EQ(posted(), Posts{}) << "repeats, then a release after the hold";
    }
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
    irClick(116);
    EXPECT_EQ(posted(), (Posts{{0x1002, 1}}));
    // Only a release is sent, the record that would post an event for a known key; 139 has no
    // label in the IR map.
    irKey(139, 0);
    EXPECT_EQ(posted(), Posts{}) << "not a remote key";
}

TEST_F(GuiKeyInput, IrVolumeHeldAndPlayInUsb)
{
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_HDMI);
    irKey(103, 1);
    for (int i = 0; i < 4; ++i) {
        irKey(103, 2);
    }
    irKey(103, 0);
    // Of four repeats the second and the fourth post 0x103F. The release after them adds no
    // 0x103D, which is the event of a short click.
    EXPECT_EQ(posted(), (Posts{{0x103F, 1}, {0x103F, 1}}));

    guiManagerAppStateSet(GUI_SYS_STATE_SRC_USB);
    irClick(119);
    EXPECT_EQ(posted(), (Posts{{0x1030, 1}}));
    irKey(119, 1);
    // Repeat 15 completes the third unit and posts 0x102F. Going on to 40 passes repeat 30, where
    // a count that started over would post it again.
    for (int i = 0; i < 40; ++i) {
        irKey(119, 2);
    }
    irKey(119, 0);
    EXPECT_EQ(posted(), (Posts{{0x102F, 1}})) << "the hold fires once per press";
}

// Source keys are posted after a delay from a single slot, so a second one within the delay takes
// the place of the first: 248 alone would give 0x100C, and 223 gives 0x100B.
TEST_F(GuiKeyInput, SourceKeysShareTheDelayedSlot)
{
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
    irClick(248);
    irClick(223);
    // Waits for the delayed event before posted() sends its marker; the marker is not delayed and
    // would otherwise arrive first and end the list empty.
    ASSERT_TRUE(gui_->waitMessages(seen_ + 1));
    EXPECT_EQ(posted(), (Posts{{0x100B, 1}})) << "only the second source key";
}

TEST_F(GuiKeyInput, PanelDeviceWakesOnEveryRecord)
{
    guiManagerAppStateSet(GUI_SYS_STATE_IDLE);
    ir(GUI_KEY_DEV_PANEL, EV_KEY, 116, 1);
    ir(GUI_KEY_DEV_PANEL, EV_SYN, SYN_REPORT, 0);
    ir(GUI_KEY_DEV_PANEL, EV_KEY, 116, 0);
    // Press, sync and release each post the event, with size 0, whereas the clicks that go through
    // the key table arrive with size 1.
    EXPECT_EQ(posted(), (Posts{{0x1000, 0}, {0x1000, 0}, {0x1000, 0}}));
    guiManagerAppStateSet(GUI_SYS_STATE_TRANSIT);
    ir(GUI_KEY_DEV_PANEL, EV_KEY, 116, 1);
    EXPECT_EQ(posted(), (Posts{{0x1000, 0}}));
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_AUX);
    ir(GUI_KEY_DEV_PANEL, EV_KEY, 116, 1);
    ir(GUI_KEY_DEV_OTHER, EV_KEY, 116, 0);
    // With a source selected the panel record posts nothing, and neither does a release from the
    // device kind "other".
    EXPECT_EQ(posted(), Posts{});
}

// The size tells the two paths apart: 0 for the direct post in idle, 1 for an event found in the
// key table. In idle, press and release together give one event, not two.
TEST_F(GuiKeyInput, TouchPower)
{
    guiManagerAppStateSet(GUI_SYS_STATE_IDLE);
    guiKeyTouchProcess(GUI_KEY_TOUCH_PRESS, 72);
    guiKeyTouchProcess(GUI_KEY_TOUCH_RELEASE, 72);
    EXPECT_EQ(posted(), (Posts{{0x1000, 0}})) << "idle: straight to power on";
    guiManagerAppStateSet(GUI_SYS_STATE_OFF);
    guiKeyTouchProcess(GUI_KEY_TOUCH_RELEASE, 72);
    EXPECT_EQ(posted(), (Posts{{0x1000, 1}})) << "off: through the table";
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_OPT);
    // 25 holds are five units, the point at which code 116 gets its long-hold type in this state.
    // The release that follows must not add the click event 0x1002.
    for (int i = 0; i < 25; ++i) {
        guiKeyTouchProcess(GUI_KEY_TOUCH_HOLD, 72);
    }
    guiKeyTouchProcess(GUI_KEY_TOUCH_RELEASE, 72);
    EXPECT_EQ(posted(), (Posts{{0x1003, 1}})) << "held five units in optical: factory reset";
}

// Every hidden sequence typed in every state posts its event exactly in the states of its key-table
// row; a wrong key in the middle loses the sequence.
TEST_F(GuiKeyInput, EverySequenceInEveryState)
{
    // The three keys the sequences are made of: play/pause, next and previous.
    constexpr uint16_t P = 119;
    constexpr uint16_t N = 163;
    constexpr uint16_t V = 165;
    // A sequence, the event it posts and the states that event is valid in. The masks repeat those
    // of the type 13 rows in kGroups, so a change to one of those rows has to be made here too.
    struct Seq {
        std::vector<uint16_t> keys;
        uint16_t evt;
        uint32_t mask;
    };
    const Seq seqs[] = {
        {{P, P, N, V}, 0x1058, 0x80},     {{P, P, V, N}, 0x1075, 0x10},     {{N, N, P, P, P}, 0x1065, 0x3F0},
        {{N, N, P, P, N}, 0x1070, 0x80},  {{N, N, P, P, V}, 0x1071, 0x80},  {{N, N, P, N, P}, 0x1072, 0x80},
        {{N, N, P, N, N}, 0x106E, 0x80},  {{N, N, P, N, V}, 0x106F, 0x80},  {{P, N, P}, 0x1074, 0x40},
        {{V, V, P, P, P}, 0x1076, 0x3F0}, {{V, V, P, P, N}, 0x1078, 0x3F0}, {{V, V, P, P, V}, 0x1077, 0x3F0},
        {{V, V, N, P, P}, 0x1079, 0x3F0}, {{V, V, P, N, N}, 0x1064, 0x80},  {{V, V, P, N, V}, 0x105E, 0x80},
        {{V, V, P, V, P}, 0x105F, 0x1000}, {{V, V, P, V, N}, 0x1060, 0x80}, {{V, V, P, V, V}, 0x1061, 0x1000},
    };
    // Types the keys as clicks and counts how often `evt` was posted. Other events are ignored,
    // because in some states the clicks have meanings of their own, such as 0x1030 for 119 in
    // state 0x100.
    const auto typed = [this](const std::vector<uint16_t>& keys, uint16_t evt) {
        guiKeyPasswordClear();  // the first call only drops the progress flag
        guiKeyPasswordClear();
        // Called for its side effect: it waits for events still on their way and discards them, so
        // they cannot be counted for this sequence.
        posted();
        for (uint16_t k : keys) {
            irClick(k);
        }
        const Posts out = posted();
        return std::count_if(out.begin(), out.end(), [evt](const auto& p) { return p.first == evt; });
    };
    for (const Seq& seq : seqs) {
        for (uint32_t state : kStates) {
            guiManagerAppStateSet(state);
            EXPECT_EQ(typed(seq.keys, seq.evt), (seq.mask & state) != 0 ? 1 : 0)
                << std::hex << "event 0x" << seq.evt << " in state 0x" << state;
        }
        // The keys before the middle one, a key other than it, then the rest of the sequence.
        std::vector<uint16_t> wrong = seq.keys;
        // The middle rounds down: index 1 of three keys, index 2 of four or five.
        const auto mid = wrong.begin() + static_cast<std::ptrdiff_t>(wrong.size() / 2);
        // Inserts a key that surely differs from the one due. {P, N, P} becomes P, P, N, P: it
        // still ends in the sequence's own three keys and yet must post nothing.
        wrong.insert(mid, *mid == P ? N : P);
        // A state is one bit, and 0x3F0 holds several, so one of them is used; the other masks are
        // single states already. The event is valid there, so a count of 0 comes from the wrong
        // key and not from the state.
        guiManagerAppStateSet(seq.mask == 0x3F0 ? 0x80 : seq.mask);
        EXPECT_EQ(typed(wrong, seq.evt), 0) << std::hex << "event 0x" << seq.evt << " after a wrong key";
    }
}

// Only 0x1074 appears: clicks of 119 and 163 have no row of their own in the state this event
// belongs to, and the last release yields the hidden event alone.
TEST_F(GuiKeyInput, HiddenSequenceReplacesItsLastRelease)
{
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_OPT);
    guiKeyPasswordClear();
    irClick(119);
    irClick(163);
    irClick(119);
    EXPECT_EQ(posted(), (Posts{{0x1074, 1}}));

    // A wrong key in the middle starts nothing; the sequence then needs its first key again.
    irClick(119);
    // 165 comes where 163 was due. The 163 and 119 that follow would finish the sequence if the
    // first key still counted.
    irClick(165);
    irClick(163);
    irClick(119);
    EXPECT_EQ(posted(), Posts{});

    // The same sequence outside optical completes but posts nothing.
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
    irClick(119);
    irClick(163);
    irClick(119);
    // The event's row is limited to mask 0x40, so completing the sequence elsewhere finds no row.
    EXPECT_EQ(posted(), Posts{});
}

// A remote key that means nothing in the state, from its press to its release, gets one "key
// dropped" line, however long it is held: the run script turns that line into its "[key]" line.
// A key that some row answered, at its release or while it repeats, gets none.
TEST_F(GuiKeyInput, AKeyThatMeansNothingIsReportedDroppedOncePerPress)
{
    constexpr uint16_t kVolUp = 103;
    struct Case {
        const char* name;
        uint32_t state;
        int repeats;
        // Expected number of "key dropped" lines for the whole press, not per record: 12 repeats
        // still give one.
        size_t dropped;
    };
    const Case cases[] = {
        {"short press while powering on", GUI_SYS_STATE_TRANSIT, 0, 1},
        {"held while powering on", GUI_SYS_STATE_TRANSIT, 12, 1},
        {"held in standby", GUI_SYS_STATE_OFF, 12, 1},
        {"short press on ARC", GUI_SYS_STATE_SRC_ARC, 0, 0},
        {"held on ARC", GUI_SYS_STATE_SRC_ARC, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guiManagerAppStateSet(c.state);
        // Pushes out text already buffered, so it does not end up in the capture; the flush after
        // the release does the reverse and gets this case's lines in before the capture is read.
        fflush(stdout);
        testing::internal::CaptureStdout();
        irKey(kVolUp, 1);
        for (int i = 0; i < c.repeats; ++i) {
            // On ARC every second repeat posts 0x103F, so the press counts as answered even though
            // its release posts nothing.
            irKey(kVolUp, 2);
        }
        irKey(kVolUp, 0);
        fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        size_t lines = 0;
        // Steps one character past each match, so the same line is not counted twice.
        for (size_t at = out.find("key dropped"); at != std::string::npos; at = out.find("key dropped", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, c.dropped) << out;
        char line[64];
        snprintf(line, sizeof line, "code=%u no event in sys_state=0x%x", unsigned{kVolUp}, c.state);
        // The detail line with key code and state must be there exactly when a drop is expected,
        // and absent when the key was answered.
        EXPECT_EQ(out.find(line) != std::string::npos, c.dropped != 0) << out;
        // Drains the events of this case before the next one changes the state.
        posted();
    }
}

}  // namespace
