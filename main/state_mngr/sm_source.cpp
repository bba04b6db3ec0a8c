// The source table: a row per source, filled by id in any order, and what is derived from it (the
// orders across sources, the maps by sender, key and stored code, and g_t_source_list). The build
// stops on a duplicate or missing row, a field left out, and two sources at one place of an order.
#include "main/state_mngr/sm_context_priv.h"

#include <cstddef>

namespace {

// The sources a wired request stops, in this order (the requester itself is skipped).
constexpr SmSourceSet kWiredRivals{SM_SOURCE_BT,       SM_SOURCE_AIRPLAY2,  SM_SOURCE_SPDIF_IN,
                                   SM_SOURCE_ARC_IN,   SM_SOURCE_HDMI_IN,   SM_SOURCE_BT_EXT_IN,
                                   SM_SOURCE_AUX_IN,   SM_SOURCE_LINE_IN,   SM_SOURCE_USB};

// Traits shared by spdif, arc, hdmi, bt ext and aux in. Usb and line in spell out their own sets
// because they differ: usb has neither SM_SRC_CPU_PERFORMANCE nor SM_SRC_HOLDS_PAUSE_ALL, line in
// neither SM_SRC_CPU_PERFORMANCE nor SM_SRC_CLEAR_WALKS.
constexpr uint32_t kWiredInput = SM_SRC_FORBID | SM_SRC_PAUSE | SM_SRC_SERVES_PAUSE_STOP | SM_SRC_CPU_PERFORMANCE |
                                 SM_SRC_CLEAR_WALKS | SM_SRC_HOLDS_PAUSE_ALL;
// Kept apart from kWiredInput because bt ext and aux in take only SM_SRC_WALK_WAITING of these
// three.
constexpr uint32_t kWalkAll = SM_SRC_WALK_PLAYING | SM_SRC_WALK_WAITING | SM_SRC_WALK_RESUMES;

// In the order columns 1 comes first and 0 means the source is not in that order, so dlna with
// SmCurrentRank{0} is not reported by uSmGetCurrentSource. Priority and standby need a number in
// each row; the asserts below count them. A new source takes free numbers, and its ring position
// must continue the run. Several sources share one application, such as spdif, arc and hdmi in, so
// it is the sender and not the application name that tells them apart.
constexpr SmSourceRow kSources[] = {
    {SmId{SM_SOURCE_URI}, SmName{"uri"}, SmApp{"playback_uri"}, SmSender{MSG_FROM_URI},
     SmStoreCode{SM_STORE_CODE_OTHER}, SmRequest{SmRequestKind::Uri},
     SmRivals{{SM_SOURCE_TTS, SM_SOURCE_PROMPT, SM_SOURCE_BT_HFP, SM_SOURCE_BT, SM_SOURCE_DLNA}}, SmPriority{14},
     SmCurrentRank{2}, SmStandbyRank{4}, SmPauseAllRank{3}, SmRing{0}, SmKeys{SM_NO_KEYS},
     SmPayload{{[] { return smCtx().aui1UriPayload.data(); }, SM_URI_PAYLOAD_SIZE}},
     SmTraits{SM_SRC_PAUSE | SM_SRC_SUSPEND | SM_SRC_PERMIT_PLAYS | SM_SRC_QUIET_ABSENT | SM_SRC_WALK_WAITING |
              SM_SRC_WALK_RESUMES | SM_SRC_REPORTS_STATUS | SM_SRC_COUNTS_PLAYING | SM_SRC_CURRENT_WHILE_WAITING |
              SM_SRC_STOP_ALL}},
    {SmId{SM_SOURCE_BT}, SmName{"bt"}, SmApp{BT_APP_NAME}, SmSender{MSG_FROM_BT}, SmStoreCode{SM_STORE_CODE_OTHER},
     SmRequest{SmRequestKind::Networked},
     SmRivals{{SM_SOURCE_AIRPLAY2, SM_SOURCE_TTS, SM_SOURCE_PROMPT, SM_SOURCE_URI, SM_SOURCE_DLNA, SM_SOURCE_SPDIF_IN,
               SM_SOURCE_ARC_IN, SM_SOURCE_HDMI_IN, SM_SOURCE_LINE_IN, SM_SOURCE_USB}},
     SmPriority{12}, SmCurrentRank{1}, SmStandbyRank{3}, SmPauseAllRank{2}, SmRing{0}, SmKeys{SM_NO_KEYS},
     SmPayload{SM_NO_PAYLOAD},
     SmTraits{SM_SRC_FORBID | SM_SRC_PAUSE | SM_SRC_SUSPEND | SM_SRC_PERMIT_PLAYS | SM_SRC_QUIET_ABSENT | kWalkAll |
              SM_SRC_REPORTS_STATUS | SM_SRC_COUNTS_PLAYING | SM_SRC_STOP_ALL | SM_SRC_PLAY_ID_COUNTS |
              SM_SRC_BT_REQUEST_FLAG | SM_SRC_STANDBY_STOP_TEXT | SM_SRC_TAKES_VOLUME_KEYS}},
    {SmId{SM_SOURCE_TTS}, SmName{"tts"}, SmApp{"playback_tts"}, SmSender{MSG_FROM_TTS},
     SmStoreCode{SM_STORE_CODE_OTHER}, SmRequest{SmRequestKind::None}, SmRivals{{}}, SmPriority{3}, SmCurrentRank{0},
     SmStandbyRank{1}, SmPauseAllRank{0}, SmRing{0}, SmKeys{SM_NO_KEYS},
     SmPayload{{[] { return smCtx().aui1TtsPayload.data(); }, SM_TTS_PAYLOAD_SIZE}},
     SmTraits{SM_SRC_NO_STATUS | SM_SRC_WALK_WAITING | SM_SRC_BEFORE_SPEECH | SM_SRC_COUNTS_PLAYING | SM_SRC_STOP_ALL |
              SM_SRC_MIXES | SM_SRC_STOP_CARRIES_SPEECH}},
    {SmId{SM_SOURCE_PROMPT}, SmName{"prompt"}, SmApp{"playback_prompt"}, SmSender{MSG_FROM_PROMPT},
     SmStoreCode{SM_STORE_CODE_OTHER}, SmRequest{SmRequestKind::None}, SmRivals{{}}, SmPriority{2}, SmCurrentRank{0},
     SmStandbyRank{2}, SmPauseAllRank{0}, SmRing{0}, SmKeys{SM_NO_KEYS},
     SmPayload{{[] { return smCtx().aui1PromptPayload.data(); }, SM_PROMPT_PAYLOAD_SIZE}},
     SmTraits{SM_SRC_NO_STATUS | SM_SRC_WALK_WAITING | SM_SRC_BEFORE_SPEECH | SM_SRC_COUNTS_PLAYING |
              SM_SRC_STOP_ALL}},
    {SmId{SM_SOURCE_DLNA}, SmName{"dlna"}, SmApp{"playback_dlna"}, SmSender{MSG_FROM_DLNA},
     SmStoreCode{SM_STORE_CODE_OTHER}, SmRequest{SmRequestKind::Networked},
     SmRivals{{SM_SOURCE_AIRPLAY2, SM_SOURCE_TTS, SM_SOURCE_PROMPT, SM_SOURCE_URI, SM_SOURCE_BT, SM_SOURCE_SPDIF_IN,
               SM_SOURCE_ARC_IN, SM_SOURCE_HDMI_IN, SM_SOURCE_LINE_IN, SM_SOURCE_USB}},
     SmPriority{13}, SmCurrentRank{0}, SmStandbyRank{6}, SmPauseAllRank{4}, SmRing{0}, SmKeys{SM_NO_KEYS},
     SmPayload{SM_NO_PAYLOAD},
     SmTraits{SM_SRC_FORBID | SM_SRC_PAUSE | SM_SRC_SUSPEND | SM_SRC_SERVES_PAUSE_STOP | kWalkAll |
              SM_SRC_COUNTS_PLAYING | SM_SRC_STOP_ALL}},
    {SmId{SM_SOURCE_AIRPLAY2}, SmName{"airplay2"}, SmApp{"airplay_stub"}, SmSender{MSG_FROM_AIRPLAY2},
     SmStoreCode{SM_STORE_CODE_OTHER}, SmRequest{SmRequestKind::Networked},
     SmRivals{{SM_SOURCE_TTS, SM_SOURCE_PROMPT, SM_SOURCE_URI, SM_SOURCE_BT, SM_SOURCE_DLNA, SM_SOURCE_SPDIF_IN,
               SM_SOURCE_ARC_IN, SM_SOURCE_HDMI_IN, SM_SOURCE_LINE_IN, SM_SOURCE_USB}},
     SmPriority{4}, SmCurrentRank{0}, SmStandbyRank{7}, SmPauseAllRank{1}, SmRing{0}, SmKeys{SM_NO_KEYS},
     SmPayload{SM_NO_PAYLOAD},
     SmTraits{SM_SRC_FORBID | SM_SRC_PAUSE | SM_SRC_SUSPEND | SM_SRC_SERVES_PAUSE_STOP | kWalkAll |
              SM_SRC_COUNTS_PLAYING | SM_SRC_SPEECH_TITLE}},
    // No application of its own: its orders fail at the lookup and are logged.
    {SmId{SM_SOURCE_BT_HFP}, SmName{"bt hfp"}, SmApp{""}, SmSender{MSG_FROM_BT_HFP}, SmStoreCode{SM_STORE_CODE_OTHER},
     SmRequest{SmRequestKind::BtHfp},
     SmRivals{{SM_SOURCE_AIRPLAY2, SM_SOURCE_TTS, SM_SOURCE_PROMPT, SM_SOURCE_URI, SM_SOURCE_DLNA}}, SmPriority{1},
     SmCurrentRank{0}, SmStandbyRank{5}, SmPauseAllRank{0}, SmRing{0}, SmKeys{SM_NO_KEYS}, SmPayload{SM_NO_PAYLOAD},
     SmTraits{SM_SRC_FORBID | SM_SRC_WALK_PLAYING | SM_SRC_WALK_WAITING | SM_SRC_BEFORE_SPEECH |
              SM_SRC_COUNTS_PLAYING | SM_SRC_STOP_ALL | SM_SRC_PLAY_ID_COUNTS | SM_SRC_STOP_TELLS_ASSISTANT}},
    {SmId{SM_SOURCE_SPDIF_IN}, SmName{"spdif in"}, SmApp{SPDIF_IN_APP_NAME}, SmSender{MSG_FROM_SPDIF_IN},
     SmStoreCode{SM_STORE_CODE_SPDIF_IN}, SmRequest{SmRequestKind::Wired}, SmRivals{kWiredRivals}, SmPriority{7},
     SmCurrentRank{5}, SmStandbyRank{9}, SmPauseAllRank{0}, SmRing{1},
     SmKeys{{SM_BODY_UI_SRC_SPDIF_IN, "SPDIF In", SM_BODY_UI_PLAY_SPDIF_IN}}, SmPayload{SM_NO_PAYLOAD},
     SmTraits{kWiredInput | kWalkAll | SM_SRC_REPORTS_STATUS | SM_SRC_COUNTS_PLAYING}},
    {SmId{SM_SOURCE_ARC_IN}, SmName{"arc in"}, SmApp{SPDIF_IN_APP_NAME}, SmSender{MSG_FROM_ARC_IN},
     SmStoreCode{SM_STORE_CODE_ARC_IN}, SmRequest{SmRequestKind::Wired}, SmRivals{kWiredRivals}, SmPriority{8},
     SmCurrentRank{6}, SmStandbyRank{10}, SmPauseAllRank{0}, SmRing{3},
     SmKeys{{SM_BODY_UI_SRC_ARC_IN, "ARC In", SM_BODY_UI_PLAY_ARC_IN}}, SmPayload{SM_NO_PAYLOAD},
     SmTraits{kWiredInput | kWalkAll | SM_SRC_REPORTS_STATUS | SM_SRC_COUNTS_PLAYING}},
    {SmId{SM_SOURCE_HDMI_IN}, SmName{"hdmi in"}, SmApp{SPDIF_IN_APP_NAME}, SmSender{MSG_FROM_HDMI_IN},
     SmStoreCode{SM_STORE_CODE_HDMI_IN}, SmRequest{SmRequestKind::Wired}, SmRivals{kWiredRivals}, SmPriority{9},
     SmCurrentRank{7}, SmStandbyRank{11}, SmPauseAllRank{0}, SmRing{2},
     SmKeys{{SM_BODY_UI_SRC_HDMI_IN, "HDMI In", SM_BODY_UI_PLAY_HDMI_IN}}, SmPayload{SM_NO_PAYLOAD},
     SmTraits{kWiredInput | kWalkAll | SM_SRC_REPORTS_STATUS | SM_SRC_COUNTS_PLAYING}},
    {SmId{SM_SOURCE_BT_EXT_IN}, SmName{"bt ext in"}, SmApp{LINE_IN_APP_NAME}, SmSender{MSG_FROM_BT_EXT_IN},
     SmStoreCode{SM_STORE_CODE_BT_EXT_IN}, SmRequest{SmRequestKind::Wired}, SmRivals{kWiredRivals}, SmPriority{10},
     SmCurrentRank{8}, SmStandbyRank{12}, SmPauseAllRank{0}, SmRing{4}, SmKeys{{SM_BODY_UI_SRC_BT_EXT_IN, "BT In", 0}},
     SmPayload{SM_NO_PAYLOAD}, SmTraits{kWiredInput | SM_SRC_WALK_WAITING | SM_SRC_REQUEST_NO_SEEK}},
    {SmId{SM_SOURCE_AUX_IN}, SmName{"aux in"}, SmApp{LINE_IN_APP_NAME}, SmSender{MSG_FROM_AUX_IN},
     SmStoreCode{SM_STORE_CODE_AUX_IN}, SmRequest{SmRequestKind::Wired}, SmRivals{kWiredRivals}, SmPriority{11},
     SmCurrentRank{9}, SmStandbyRank{13}, SmPauseAllRank{0}, SmRing{5}, SmKeys{{SM_BODY_UI_SRC_AUX_IN, "AUX In", 0}},
     SmPayload{SM_NO_PAYLOAD}, SmTraits{kWiredInput | SM_SRC_WALK_WAITING}},
    {SmId{SM_SOURCE_USB}, SmName{"usb"}, SmApp{PLAYBACK_USB_APP_NAME}, SmSender{MSG_FROM_USB},
     SmStoreCode{SM_STORE_CODE_USB}, SmRequest{SmRequestKind::Wired}, SmRivals{kWiredRivals}, SmPriority{6},
     SmCurrentRank{4}, SmStandbyRank{14}, SmPauseAllRank{5}, SmRing{6},
     SmKeys{{SM_BODY_UI_SRC_USB, "USB In", SM_BODY_UI_PLAY_USB}}, SmPayload{SM_NO_PAYLOAD},
     SmTraits{SM_SRC_FORBID | SM_SRC_PAUSE | SM_SRC_SERVES_PAUSE_STOP | SM_SRC_CLEAR_WALKS | kWalkAll |
              SM_SRC_REPORTS_STATUS | SM_SRC_COUNTS_PLAYING | SM_SRC_REQUEST_SEEKS | SM_SRC_CLEAR_MARKS_STOP}},
    {SmId{SM_SOURCE_LINE_IN}, SmName{"line in"}, SmApp{LINE_IN_APP_NAME}, SmSender{MSG_FROM_LINE_IN},
     SmStoreCode{SM_STORE_CODE_LINE_IN}, SmRequest{SmRequestKind::Wired}, SmRivals{kWiredRivals}, SmPriority{5},
     SmCurrentRank{3}, SmStandbyRank{8}, SmPauseAllRank{0}, SmRing{7}, SmKeys{{0, nullptr, SM_BODY_UI_PLAY_LINE_IN}},
     SmPayload{SM_NO_PAYLOAD},
     SmTraits{SM_SRC_FORBID | SM_SRC_PAUSE | SM_SRC_SERVES_PAUSE_STOP | SM_SRC_HOLDS_PAUSE_ALL | kWalkAll |
              SM_SRC_REPORTS_STATUS | SM_SRC_COUNTS_PLAYING}},
};

// Stands in for SM_SOURCE_NONE and for ids without a row, so smRow can return a reference in every
// case. Its sender, MSG_FROM_SM, and its store code are the values the maps below treat as no
// source, and with no traits set it takes no part in trait-driven steps.
constexpr SmSourceRow kNoSource{SmId{SM_SOURCE_NONE}, SmName{"none"}, SmApp{""}, SmSender{MSG_FROM_SM},
                                SmStoreCode{SM_STORE_CODE_OTHER}, SmRequest{SmRequestKind::None}, SmRivals{{}},
                                SmPriority{0}, SmCurrentRank{0}, SmStandbyRank{0}, SmPauseAllRank{0}, SmRing{0},
                                SmKeys{SM_NO_KEYS}, SmPayload{SM_NO_PAYLOAD}, SmTraits{0}};

constexpr size_t kRows = sizeof(kSources) / sizeof(kSources[0]);
constexpr uint8_t kNoRow = 0xFF;

// The row of each source id, kNoRow where none is.
constexpr std::array<uint8_t, SM_SOURCE_COUNT> rowsById()
{
    std::array<uint8_t, SM_SOURCE_COUNT> rows{};
    // The entries must not stay 0, because 0 is a real row index, that of uri; an id without a row
    // would then look like uri.
    for (uint8_t& r : rows) {
        r = kNoRow;
    }
    for (size_t i = 0; i < kRows; ++i) {
        // Evaluated at build time, so an id outside the array stops the build. A duplicate id
        // would let the later row win, which is why everySourceOnce rejects it.
        rows[kSources[i].id.value] = static_cast<uint8_t>(i);
    }
    return rows;
}
constexpr std::array<uint8_t, SM_SOURCE_COUNT> kRowOf = rowsById();

// Rejects SM_SOURCE_NONE and ids out of range, then requires a count of exactly 1 for each id from
// SM_SOURCE_URI on. A new id in the source enum therefore does not build until it has its row.
constexpr bool everySourceOnce()
{
    std::array<int, SM_SOURCE_COUNT> seen{};
    for (const SmSourceRow& r : kSources) {
        if (r.id.value == SM_SOURCE_NONE || r.id.value >= SM_SOURCE_COUNT) {
            return false;
        }
        ++seen[r.id.value];
    }
    for (uint32_t s = SM_SOURCE_URI; s < SM_SOURCE_COUNT; ++s) {
        if (seen[s] != 1) {
            return false;
        }
    }
    return true;
}
static_assert(everySourceOnce(), "every source has exactly one row");

// No two rows share a value of `field` other than `none`.
template <typename F>
constexpr bool distinct(F field, uint32_t none)
{
    for (size_t i = 0; i < kRows; ++i) {
        for (size_t j = i + 1; j < kRows; ++j) {
            // Only the value none may repeat: uri and bt both store SM_STORE_CODE_OTHER and pass,
            // while two rows with priority 7 would fail.
            if (field(kSources[i]) != none && field(kSources[i]) == field(kSources[j])) {
                return false;
            }
        }
    }
    return true;
}
// smGetSourceFromMsgFrom and the key and store code lookups return the first row that matches.
// These asserts make that the only match, so the order of the rows does not affect a result.
static_assert(distinct([](const SmSourceRow& r) { return static_cast<uint32_t>(r.sender.value); }, MSG_FROM_SM),
              "a sender names one source");
static_assert(distinct([](const SmSourceRow& r) { return uint32_t{r.store.value}; }, SM_STORE_CODE_OTHER),
              "a stored code names one source");
// Two sources at one place would be ordered by their position in the table, which is meant to
// carry no meaning.
static_assert(distinct([](const SmSourceRow& r) { return uint32_t{r.priority.value}; }, 0), "one source a place");
static_assert(distinct([](const SmSourceRow& r) { return uint32_t{r.current.value}; }, 0), "one source a place");
static_assert(distinct([](const SmSourceRow& r) { return uint32_t{r.standby.value}; }, 0), "one source a place");
static_assert(distinct([](const SmSourceRow& r) { return uint32_t{r.pauseAll.value}; }, 0), "one source a place");
static_assert(distinct([](const SmSourceRow& r) { return uint32_t{r.ring.value}; }, 0), "one source a place");
// Zero stands for no key: line in has no source key, and bt ext in and aux in have no play key.
static_assert(distinct([](const SmSourceRow& r) { return r.keys.value.src; }, 0), "a key names one source");
static_assert(distinct([](const SmSourceRow& r) { return r.keys.value.play; }, 0), "a key names one source");

// The sources by their place in the order `field` gives, the first place first.
template <typename F>
constexpr SmSourceSet orderBy(F field)
{
    SmSourceSet order;
    // Looks for the row with place 1, then 2, and so on up to the number of rows. A gap is simply
    // passed over, but a number above the row count is not found and leaves its source out of the
    // order.
    for (uint32_t place = 1; place <= kRows; ++place) {
        for (const SmSourceRow& r : kSources) {
            if (field(r) == place) {
                order.ids[order.n++] = r.id.value;
            }
        }
    }
    return order;
}
// By the table's numbers the walk goes bt hfp, prompt, tts, airplay2, line in, usb, spdif in, arc
// in, hdmi in, bt ext in, aux in, bt, dlna, uri.
constexpr SmSourceSet kPriorityOrder = orderBy([](const SmSourceRow& r) { return r.priority.value; });
constexpr SmSourceSet kCurrentOrder = orderBy([](const SmSourceRow& r) { return r.current.value; });
constexpr SmSourceSet kStandbyOrder = orderBy([](const SmSourceRow& r) { return r.standby.value; });
constexpr SmSourceSet kPauseAllOrder = orderBy([](const SmSourceRow& r) { return r.pauseAll.value; });
constexpr SmSourceSet kRingOrder = orderBy([](const SmSourceRow& r) { return r.ring.value; });

// With the places already distinct, a full count means that each number from 1 to the row count is
// used once. A source left at 0 would be passed over by the walk for good.
static_assert(kPriorityOrder.n == kRows, "the walk tries every source");
static_assert(kStandbyOrder.n == kRows, "every source is stopped before a standby");
// Compares the highest position with the number of sources in the ring: now both are 7. If line in
// moved from 7 to 9, the highest would be 9 with still 7 entries, and the build would stop.
// smRingSource relies on this to turn a position into an index.
constexpr bool ringWithoutGap()
{
    uint32_t last = 0;
    for (const SmSourceRow& r : kSources) {
        last = r.ring.value > last ? r.ring.value : last;
    }
    return last == kRingOrder.n;
}
static_assert(ringWithoutGap(), "the ring's positions run from 1 without a gap");

// Goes through the priority order and fails on a source with SM_SRC_BEFORE_SPEECH that comes after
// one without it. Now bt hfp, prompt and tts have the trait and airplay2, fourth, does not.
// Swapping tts and airplay2 would put tts behind the gate, and the check would fail.
constexpr bool speechGateFirst()
{
    bool pastGate = false;
    for (sm_source s : kPriorityOrder) {
        const bool before = (kSources[kRowOf[s]].traits.value & SM_SRC_BEFORE_SPEECH) != 0;
        if (before && pastGate) {
            return false;
        }
        pastGate = pastGate || !before;
    }
    return true;
}
static_assert(speechGateFirst(), "the sources tried before the speech gate come first in the walk");

// Used instead of strlen, which the standard does not make constexpr. The pointer must not be
// null.
constexpr size_t textLength(const char* s)
{
    size_t n = 0;
    while (s[n] != '\0') {
        ++n;
    }
    return n;
}

// Builds the exported list with the source id as index. Bt hfp has an empty application name and
// so gets id 0 although its ps_name is set. Rows from SM_SOURCE_COUNT on take their values from
// kNoSource and have a null ps_name.
constexpr std::array<sm_source_list_t, SM_SOURCE_LIST_ROWS> sourceList()
{
    std::array<sm_source_list_t, SM_SOURCE_LIST_ROWS> list{};
    for (uint32_t i = 0; i < SM_SOURCE_LIST_ROWS; ++i) {
        const SmSourceRow& r = i < SM_SOURCE_COUNT && kRowOf[i] != kNoRow ? kSources[kRowOf[i]] : kNoSource;
        const char* app = r.app.value;
        // A row names its source when it names an application; the row after the last source
        // holds the count, as the end of the list.
        list[i].ui4_id = app[0] != '\0' ? i : (i == SM_SOURCE_COUNT ? i : 0);
        // Stops one byte before the end of the field; the list starts zeroed, so that last byte is
        // the terminator.
        for (size_t c = 0; c < textLength(app) && c + 1 < SM_APP_NAME_SIZE; ++c) {
            list[i].ac_app_name[c] = app[c];
        }
        list[i].ps_name = i < SM_SOURCE_COUNT ? r.name.value : nullptr;
    }
    return list;
}

// Without this check sourceList would cut a long name silently, and orders to that source would
// then look up an application under the wrong name. The terminator counts, hence >= and not >.
constexpr bool appNamesFit()
{
    for (const SmSourceRow& r : kSources) {
        if (textLength(r.app.value) >= SM_APP_NAME_SIZE) {
            return false;
        }
    }
    return true;
}
static_assert(appNamesFit(), "an application name fits its row of g_t_source_list");
// Strictly less, because the row that ends the list needs a place after the last source.
static_assert(SM_SOURCE_COUNT < SM_SOURCE_LIST_ROWS, "every source has its row in g_t_source_list");

}  // namespace

const std::array<sm_source_list_t, SM_SOURCE_LIST_ROWS> g_t_source_list = sourceList();

// Takes any number: an id out of range or without a row gives kNoSource, so callers such as
// smStoreCurrentSource need no check of their own. The reference points into a constant table and
// stays valid.
const SmSourceRow& smRow(uint32_t source)
{
    return source < SM_SOURCE_COUNT && kRowOf[source] != kNoRow ? kSources[kRowOf[source]] : kNoSource;
}

const SmSourceSet& smPriorityOrder()
{
    return kPriorityOrder;
}

const SmSourceSet& smCurrentOrder()
{
    return kCurrentOrder;
}

const SmSourceSet& smStandbyOrder()
{
    return kStandbyOrder;
}

const SmSourceSet& smPauseAllOrder()
{
    return kPauseAllOrder;
}

// Positions count from 1, the array from 0. Position 1 gives spdif in and 7 gives line in, while 0
// and 8 give SM_SOURCE_NONE; wrapping around is left to the caller, which has smRingSize for it.
uint32_t smRingSource(uint32_t position)
{
    return position >= 1 && position <= kRingOrder.n ? kRingOrder.ids[position - 1] : SM_SOURCE_NONE;
}

uint32_t smRingSize()
{
    return kRingOrder.n;
}

// The test for 0 is needed because rows without a source key hold 0, line in among them; a body of
// 0 would otherwise match such a row and select a source that nobody asked for.
uint32_t smSourceOfSrcKey(uint32_t body)
{
    for (const SmSourceRow& r : kSources) {
        if (body != 0 && r.keys.value.src == body) {
            return r.id.value;
        }
    }
    return SM_SOURCE_NONE;
}

uint32_t smSourceOfPlayKey(uint32_t body)
{
    for (const SmSourceRow& r : kSources) {
        if (body != 0 && r.keys.value.play == body) {
            return r.id.value;
        }
    }
    return SM_SOURCE_NONE;
}

// Returns the sender and not the source id. SM_STORE_CODE_OTHER is shared by several rows, so it
// cannot be traced back to one and gives MSG_FROM_SM, as does a code that no row has.
uint32_t smSenderOfStoreCode(uint8_t code)
{
    for (const SmSourceRow& r : kSources) {
        if (code != SM_STORE_CODE_OTHER && r.store.value == code) {
            return r.sender.value;
        }
    }
    return MSG_FROM_SM;
}

uint32_t smGetMsgFromSource(uint32_t source)
{
    return smRow(source).sender.value;
}

// The inverse of smGetMsgFromSource, exact because senders are distinct. MSG_FROM_SM, the sender
// of kNoSource, leads back to SM_SOURCE_NONE, as does an unknown sender.
uint32_t smGetSourceFromMsgFrom(uint32_t sender)
{
    for (const SmSourceRow& r : kSources) {
        if (sender != MSG_FROM_SM && r.sender.value == sender) {
            return r.id.value;
        }
    }
    return SM_SOURCE_NONE;
}

// Reads the name from g_t_source_list, so what is looked up when an order is sent is the same text
// the list exports. SM_SOURCE_NONE and ids past the sources give an empty string, not null.
const char* smSourceAppName(uint32_t source)
{
    return source < SM_SOURCE_LIST_ROWS ? g_t_source_list[source].ac_app_name : "";
}

const char* smSourceName(uint32_t source)
{
    return smRow(source).name.value;
}
