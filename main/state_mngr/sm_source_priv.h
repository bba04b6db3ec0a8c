// The state manager's source table: one row per source holding everything the state manager decides
// by source (its application and names, its sender and stored code, what its request stops, its
// places in the priority walk and the other orders, its keys, which senders and informs it has).
// Arbitration, keys, queries and senders read the row. Only the state manager's files and its tests
// include this.
#pragma once

#include "main/state_mngr/msg/sm_msg.h"

#include <array>
#include <cstdint>
#include <initializer_list>

// A field of a row, built only from its value and with no default: a row that leaves a field out
// or puts one in another's place does not compile.
template <typename Tag, typename T>
struct SmField {
    constexpr explicit SmField(T v) : value(v) {}
    T value;
};

// Sources in an order (a request's rivals, a derived order).
struct SmSourceSet {
    constexpr SmSourceSet() = default;
    constexpr SmSourceSet(std::initializer_list<sm_source> sources)
    {
        for (sm_source s : sources) {
            ids[n++] = s;
        }
    }
    constexpr const sm_source* begin() const { return ids.data(); }
    constexpr const sm_source* end() const { return ids.data() + n; }
    std::array<sm_source, SM_SOURCE_COUNT> ids{};
    uint32_t n = 0;
};

// How a play request from the source's sender is carried out (Wired: a wired input or usb, ignored
// while it plays; Networked: refused during speech; Uri: refused during speech by clearing it).
enum class SmRequestKind : uint8_t { None, Wired, Networked, Uri, BtHfp };

// Its keys: the manual source key (and the text its log line names), and the play key; 0 for none.
struct SmKeyBodies {
    uint32_t src;
    const char* srcLabel;
    uint32_t play;
};

// The request payload handed back with its permit.
struct SmPayloadRef {
    uint8_t* (*data)();
    uint32_t size;
};

using SmId = SmField<struct SmIdTag, sm_source>;
using SmName = SmField<struct SmNameTag, const char*>;  // in log lines ("spdif in")
using SmApp = SmField<struct SmAppTag, const char*>;    // its orders go there; "" for none
using SmSender = SmField<struct SmSenderTag, msg_from>;
using SmStoreCode = SmField<struct SmStoreCodeTag, uint8_t>;
using SmRequest = SmField<struct SmRequestTag, SmRequestKind>;
using SmRivals = SmField<struct SmRivalsTag, SmSourceSet>;  // cleared by its request, in this order
// Places in the orders across sources, 1 first; 0: not in that order.
using SmPriority = SmField<struct SmPriorityTag, uint8_t>;  // the priority walk and resume all
using SmCurrentRank = SmField<struct SmCurrentRankTag, uint8_t>;  // which source is the current one
using SmStandbyRank = SmField<struct SmStandbyRankTag, uint8_t>;  // the clear before a standby
using SmPauseAllRank = SmField<struct SmPauseAllRankTag, uint8_t>;  // the pause of all sources
using SmRing = SmField<struct SmRingTag, uint8_t>;  // position in the source-switch ring
using SmKeys = SmField<struct SmKeysTag, SmKeyBodies>;
using SmPayload = SmField<struct SmPayloadTag, SmPayloadRef>;
using SmTraits = SmField<struct SmTraitsTag, uint32_t>;  // SM_SRC_* bits

constexpr SmKeyBodies SM_NO_KEYS{0, nullptr, 0};
constexpr SmPayloadRef SM_NO_PAYLOAD{nullptr, 0};

// What a source has and how the state manager treats it.
enum sm_source_trait : uint32_t {
    SM_SRC_FORBID = 1u << 0,  // has a forbid sender; a refused request without one is cleared
    SM_SRC_PAUSE = 1u << 1,  // has pause and resume senders
    SM_SRC_SUSPEND = 1u << 2,  // has a suspend sender
    SM_SRC_SERVES_PAUSE_STOP = 1u << 3,  // its pause and stop requests are carried out
    SM_SRC_PERMIT_PLAYS = 1u << 4,  // plays from its permit on
    SM_SRC_QUIET_ABSENT = 1u << 5,  // its play inform while absent is not logged
    SM_SRC_NO_STATUS = 1u << 6,  // no status: informs leave the record, it counts while active
    SM_SRC_CPU_PERFORMANCE = 1u << 7,  // the performance script runs from its permit to its stop
    SM_SRC_CLEAR_WALKS = 1u << 8,  // dropping it while waiting hands the output on at once
    SM_SRC_WALK_PLAYING = 1u << 9,  // the walk ends at it while it plays
    SM_SRC_WALK_WAITING = 1u << 10,  // the walk permits it while waiting
    SM_SRC_WALK_RESUMES = 1u << 11,  // the walk resumes it when the state manager paused it
    SM_SRC_BEFORE_SPEECH = 1u << 12,  // the walk tries it before it stops for speech
    SM_SRC_REPORTS_STATUS = 1u << 13,  // the current playback status is its status
    SM_SRC_COUNTS_PLAYING = 1u << 14,  // counts when asked whether the current source plays
    SM_SRC_HOLDS_PAUSE_ALL = 1u << 15,  // pause all does nothing while it plays
    SM_SRC_CURRENT_WHILE_WAITING = 1u << 16,  // the current source from its request on
    SM_SRC_STOP_ALL = 1u << 17,  // cleared by the stop to all sources
    SM_SRC_PLAY_ID_COUNTS = 1u << 18,  // each request takes the next play id (else 0)
    SM_SRC_SPEECH_TITLE = 1u << 19,  // the speech refusal names it as the request line does
    SM_SRC_BT_REQUEST_FLAG = 1u << 20,  // gFBtRequest tells its own request from a queued order
    SM_SRC_MIXES = 1u << 21,  // may play mixed over the next source the walk picks
    SM_SRC_STOP_CARRIES_SPEECH = 1u << 22,  // its stop inform says whether speech follows
    SM_SRC_STOP_TELLS_ASSISTANT = 1u << 23,  // its stop is told to the assistant (hfp hang-up)
    SM_SRC_REQUEST_NO_SEEK = 1u << 24,  // its request clears the usb seek and play flags
    SM_SRC_REQUEST_SEEKS = 1u << 25,  // its request sets them (and clears the power-on flags)
    SM_SRC_CLEAR_MARKS_STOP = 1u << 26,  // clearing it tells the usb player it was stopped
    SM_SRC_STANDBY_STOP_TEXT = 1u << 27,  // its stop before a standby names the standby
    SM_SRC_TAKES_VOLUME_KEYS = 1u << 28,  // while current, the mute and volume keys go to its application
};

struct SmSourceRow {
    SmId id;
    SmName name;
    SmApp app;
    SmSender sender;
    SmStoreCode store;
    SmRequest request;
    SmRivals rivals;
    SmPriority priority;
    SmCurrentRank current;
    SmStandbyRank standby;
    SmPauseAllRank pauseAll;
    SmRing ring;
    SmKeys keys;
    SmPayload payload;
    SmTraits traits;
};

// The row of a source; source 0 and ids past the last have an empty row.
const SmSourceRow& smRow(uint32_t source);
inline bool smHas(uint32_t source, uint32_t traits)
{
    return (smRow(source).traits.value & traits) != 0;
}
// The sources by their place in each order.
const SmSourceSet& smPriorityOrder();
const SmSourceSet& smCurrentOrder();
const SmSourceSet& smStandbyOrder();
const SmSourceSet& smPauseAllOrder();
// The source at a position of the switch ring (1..smRingSize()), or 0; the ring's length.
uint32_t smRingSource(uint32_t position);
uint32_t smRingSize();
// The source of a manual source key or of a play key, or 0.
uint32_t smSourceOfSrcKey(uint32_t body);
uint32_t smSourceOfPlayKey(uint32_t body);
// The sender of the source stored under a configuration-store code, or MSG_FROM_SM.
uint32_t smSenderOfStoreCode(uint8_t code);
