/*
 * Drives the message queue through its C-style calls, first from one thread and then from several.
 * Queues made through the fixture are deleted after the test and that delete has to succeed, so a
 * test that drops references itself must leave the creator's one in place. The single-threaded
 * tests poll with a no-wait receive and compare what comes out with what was sent. The threaded
 * ones add blocking and timed receives, senders that retry on a full queue, and references taken
 * and dropped under contention.
 */
#include "main/mw/os_pthread/os_msgq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Owns one reference to each queue made through create() and drops it in TearDown. A test that
// deletes its last reference itself has to call xMsgQCreate directly, or the queue would be
// deleted twice.
class MsgQTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (msg_q_t* queue : created) {
            EXPECT_EQ(OSR_OK, xMsgQDelete(queue));
        }
    }

    msg_q_t* create(const char* name, uint32_t maxSize, uint32_t count)
    {
        msg_q_t* queue = nullptr;
        EXPECT_EQ(OSR_OK, xMsgQCreate(&queue, name, maxSize, count));
        created.push_back(queue);
        return queue;
    }

    std::vector<msg_q_t*> created;
};

// The size goes both ways: the caller sets it to the buffer's capacity before the call and finds
// the message's length in it afterwards. The index starts at 99 so that a receive which succeeds
// without writing it is caught; with one queue in the list the right answer is 0.
int32_t receiveNoWait(msg_q_t* queue, void* buffer, uint32_t* size)
{
    uint16_t index = 99;
    const int32_t result = xMsgQReceive(&index, buffer, size, &queue, 1, MSGQ_OPTION_NOWAIT);
    if (result == OSR_OK) {
        EXPECT_EQ(0, index);
    }
    return result;
}

// Starts from 0xFFFF, more than the 4095 messages a queue may be created for, so a count that was
// never written fails the caller's comparison.
uint16_t numMsgs(msg_q_t* queue)
{
    uint16_t num = 0xFFFF;
    EXPECT_EQ(OSR_OK, xMsgQNumMsgs(queue, &num));
    return num;
}

TEST_F(MsgQTest, QueueOfFourTakesFourSendsAndRefusesTheFifthUntilOneIsReceived)
{
    msg_q_t* queue = create("four", 16, 4);
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(OSR_OK, xMsgQSend(queue, &i, sizeof(i), 0));
    }
    // Messages 0 to 3 fill the queue. The refused send of 4 must change nothing, so the count
    // stays at 4 and message 0 is still the first out.
    uint32_t fifth = 4;
    EXPECT_EQ(OSR_TOO_MANY, xMsgQSend(queue, &fifth, sizeof(fifth), 0));
    EXPECT_EQ(4, numMsgs(queue));

    uint32_t got = 0;
    uint32_t size = sizeof(got);
    ASSERT_EQ(OSR_OK, receiveNoWait(queue, &got, &size));
    EXPECT_EQ(0u, got);
    // Taking message 0 freed one place. The retry fills it and the queue is full again, now
    // holding 1, 2, 3, 4 in that order.
    EXPECT_EQ(OSR_OK, xMsgQSend(queue, &fifth, sizeof(fifth), 0));
    EXPECT_EQ(OSR_TOO_MANY, xMsgQSend(queue, &fifth, sizeof(fifth), 0));

    for (uint32_t expected = 1; expected <= 4; ++expected) {
        size = sizeof(got);
        ASSERT_EQ(OSR_OK, receiveNoWait(queue, &got, &size));
        EXPECT_EQ(expected, got);
    }
    size = sizeof(got);
    EXPECT_EQ(OSR_NO_MSG, receiveNoWait(queue, &got, &size));
}

TEST_F(MsgQTest, MessageOfTheLargestSizeIsAcceptedAndOneByteMoreIsTooBig)
{
    // 4608 is the largest message size that create accepts; 4609 is refused in
    // InvalidArgumentsAreRefused. 13 is not a multiple of a word, so a limit rounded up to 16
    // inside the queue would wrongly take 14 bytes.
    for (uint32_t largest : {1u, 13u, 16u, 4608u}) {
        msg_q_t* queue = create(("size" + std::to_string(largest)).c_str(), largest, 2);
        // One byte longer than the limit, so the oversized send still describes memory that
        // exists.
        std::vector<uint8_t> data(largest + 1, 0x5a);
        EXPECT_EQ(OSR_OK, xMsgQSend(queue, data.data(), largest, 0)) << largest;
        EXPECT_EQ(OSR_TOO_BIG, xMsgQSend(queue, data.data(), largest + 1, 0)) << largest;
        uint32_t max = 0;
        EXPECT_EQ(OSR_OK, xMsgQGetMaxMsgSize(queue, &max));
        EXPECT_EQ(largest, max);
    }
}

TEST_F(MsgQTest, MessagesOfDifferentSizesKeepTheirLengthsInOrderAcrossTheRingEnd)
{
    // The texts are 1, 9 and 3 bytes long against a limit of 10. A slot that kept the length or
    // the bytes of an earlier message would give a wrong string.
    msg_q_t* queue = create("mixed", 10, 3);
    // Several rounds so that both positions wrap past the end of the ring more than once.
    for (int round = 0; round < 5; ++round) {
        const std::array<std::string, 3> sent = {"a", "bcdefghij", "kl" + std::to_string(round)};
        for (const std::string& text : sent) {
            // The last argument is 7 here and 0 in the other tests; the messages still have to
            // come out in the order they were sent.
            ASSERT_EQ(OSR_OK, xMsgQSend(queue, text.data(), static_cast<uint32_t>(text.size()), 7));
        }
        EXPECT_EQ(3, numMsgs(queue));
        for (const std::string& text : sent) {
            char buffer[32] = {};
            // Set again for each message, because the receive before it left that message's length
            // here. Without this the 9-byte text would be cut to the 1 byte of the text before it.
            uint32_t size = sizeof(buffer);
            ASSERT_EQ(OSR_OK, receiveNoWait(queue, buffer, &size));
            EXPECT_EQ(text, std::string(buffer, size));
        }
        EXPECT_EQ(0, numMsgs(queue));
    }
}

// The two parts land as one message, in order, and are measured together against the queue's
// largest message; the sizes are checked without wrapping round.
TEST_F(MsgQTest, TwoPartSendStoresHeadThenTailAsOneMessage)
{
    // The null flags replace a part's pointer whatever its size, so a row can pair size 0 with
    // either a null or a real pointer.
    struct Case {
        const char* what;
        uint32_t headSize;
        uint32_t tailSize;
        bool nullHead;
        bool nullTail;
        int32_t result;
    };
    constexpr uint32_t kMax = 10;
    // The wrapping row needs a check that does not simply add in 32 bits: 6 + (UINT32_MAX - 2)
    // comes to 3, which would pass the limit of 10. A null tail is accepted with size 0 and
    // refused with size 3.
    const Case cases[] = {
        {"head and tail", 4, 3, false, false, OSR_OK},
        {"head alone", 4, 0, false, true, OSR_OK},
        {"head alone, tail given", 4, 0, false, false, OSR_OK},
        {"tail alone", 0, 5, false, false, OSR_OK},
        {"exactly the largest", 6, 4, false, false, OSR_OK},
        {"one byte more", 6, 5, false, false, OSR_TOO_BIG},
        {"head over the largest", 11, 0, false, true, OSR_TOO_BIG},
        {"sizes that wrap round", 6, UINT32_MAX - 2, false, false, OSR_TOO_BIG},
        {"nothing to send", 0, 0, false, true, OSR_INV_ARG},
        {"no head", 4, 3, true, false, OSR_INV_ARG},
        {"tail size without a tail", 4, 3, false, true, OSR_INV_ARG},
    };
    msg_q_t* queue = create("parts", kMax, 2);
    // Both texts are 12 characters, longer than any real size in the table, so the 11-byte head is
    // refused for its size while its pointer is good.
    const std::string head = "HEADHEADHEAD";
    const std::string tail = "tailtailtail";
    // The queue holds two, so the good cases also write across the end of the ring.
    for (const Case& c : cases) {
        const int32_t result = xMsgQSendParts(queue, c.nullHead ? nullptr : head.data(), c.headSize,
                                              c.nullTail ? nullptr : tail.data(), c.tailSize, 0);
        ASSERT_EQ(c.result, result) << c.what;
        char buffer[32] = {};
        uint32_t size = sizeof(buffer);
        // A refused send must leave nothing behind, not even the head alone. Anything left would
        // also be read by the next row in place of its own message.
        if (result != OSR_OK) {
            EXPECT_EQ(OSR_NO_MSG, receiveNoWait(queue, buffer, &size)) << c.what;
            continue;
        }
        ASSERT_EQ(OSR_OK, receiveNoWait(queue, buffer, &size)) << c.what;
        // For sizes 4 and 3 the expected text is HEADtai, 7 bytes with no gap between the parts.
        EXPECT_EQ(head.substr(0, c.headSize) + tail.substr(0, c.tailSize), std::string(buffer, size)) << c.what;
    }
    EXPECT_EQ(OSR_INV_ARG, xMsgQSendParts(nullptr, head.data(), 1, tail.data(), 1, 0));
}

TEST_F(MsgQTest, ReceiveIntoASmallerBufferCutsTheMessageAndConsumesIt)
{
    msg_q_t* queue = create("cut", 8, 2);
    ASSERT_EQ(OSR_OK, xMsgQSend(queue, "12345678", 8, 0));
    ASSERT_EQ(OSR_OK, xMsgQSend(queue, "xy", 2, 0));
    char buffer[8] = {};
    // The stated capacity is 3 although the buffer has 8 bytes, so buffer[3] staying zero shows
    // that nothing is written past the stated size. The other five bytes are lost: the next
    // receive gives xy, not 45678.
    uint32_t size = 3;
    ASSERT_EQ(OSR_OK, receiveNoWait(queue, buffer, &size));
    EXPECT_EQ(3u, size);
    EXPECT_EQ("123", std::string(buffer, size));
    EXPECT_EQ('\0', buffer[3]);
    size = sizeof(buffer);
    ASSERT_EQ(OSR_OK, receiveNoWait(queue, buffer, &size));
    EXPECT_EQ("xy", std::string(buffer, size));
}

TEST_F(MsgQTest, NamesAreUniqueOnTheirFirstSixteenCharactersAndAttachCountsUsers)
{
    // Both long names begin with the 16 characters sixteen_chars_ab and differ only after them, so
    // the second create collides and must hand out no queue.
    msg_q_t* first = create("sixteen_chars_ab_one", 4, 1);
    msg_q_t* second = nullptr;
    EXPECT_EQ(OSR_EXIST, xMsgQCreate(&second, "sixteen_chars_ab_two", 4, 1));
    EXPECT_EQ(nullptr, second);

    msg_q_t* attached = nullptr;
    // The bare 16-character name finds the queue created under the longer one, and attaching
    // yields the same pointer rather than a second handle.
    ASSERT_EQ(OSR_OK, xMsgQAttach(&attached, "sixteen_chars_ab"));
    EXPECT_EQ(first, attached);
    EXPECT_EQ(OSR_NOT_EXIST, xMsgQAttach(&attached, "nobody"));

    // The first delete only drops the attached user: the queue still works and keeps its name.
    ASSERT_EQ(OSR_OK, xMsgQDelete(attached));
    EXPECT_EQ(OSR_OK, xMsgQSend(first, "x", 1, 0));
    EXPECT_EQ(OSR_EXIST, xMsgQCreate(&second, "sixteen_chars_ab", 4, 1));
}

TEST_F(MsgQTest, DeletedQueueFreesItsName)
{
    // Created without the fixture, since the test drops the last reference itself. One message is
    // still queued at that point, so deleting a queue that is not empty has to work too.
    msg_q_t* queue = nullptr;
    ASSERT_EQ(OSR_OK, xMsgQCreate(&queue, "reused", 4, 1));
    ASSERT_EQ(OSR_OK, xMsgQSend(queue, "x", 1, 0));
    ASSERT_EQ(OSR_OK, xMsgQDelete(queue));
    msg_q_t* attached = nullptr;
    EXPECT_EQ(OSR_NOT_EXIST, xMsgQAttach(&attached, "reused"));
    create("reused", 4, 1);
}

TEST_F(MsgQTest, RetainedUserKeepsTheQueueAndItsNameUntilTheLastDelete)
{
    EXPECT_EQ(OSR_INV_ARG, xMsgQRetain(nullptr));
    msg_q_t* queue = nullptr;
    // References run 1 after create, 2 after retain, 1 after the creator's delete, 2 after attach,
    // 1 after the next delete and 0 after the last. The queue and its name must last until that 0.
    ASSERT_EQ(OSR_OK, xMsgQCreate(&queue, "kept", 4, 2));
    ASSERT_EQ(OSR_OK, xMsgQRetain(queue));
    ASSERT_EQ(OSR_OK, xMsgQDelete(queue));  // the creator's; the retained user still holds it

    EXPECT_EQ(OSR_OK, xMsgQSend(queue, "ab", 2, 0));
    msg_q_t* attached = nullptr;
    ASSERT_EQ(OSR_OK, xMsgQAttach(&attached, "kept"));
    EXPECT_EQ(queue, attached);
    ASSERT_EQ(OSR_OK, xMsgQDelete(attached));
    char buffer[4] = {};
    uint32_t size = sizeof(buffer);
    uint16_t index = 1;
    ASSERT_EQ(OSR_OK, xMsgQReceive(&index, buffer, &size, &queue, 1, MSGQ_OPTION_NOWAIT));
    EXPECT_EQ("ab", std::string(buffer, size));

    ASSERT_EQ(OSR_OK, xMsgQDelete(queue));
    EXPECT_EQ(OSR_NOT_EXIST, xMsgQAttach(&attached, "kept"));
    create("kept", 4, 1);
}

// Senders take and drop their own references while others attach by name and the owner finally
// lets go: every reference is counted once and the queue is freed once (the sanitisers see to it).
TEST_F(MsgQTest, ReferencesTakenAndDroppedConcurrentlyFreeTheQueueOnce)
{
    // This creator's reference is held until all threads are joined. It keeps the pointer valid
    // between one retain and the next, and the name findable for the attaching thread.
    msg_q_t* queue = nullptr;
    ASSERT_EQ(OSR_OK, xMsgQCreate(&queue, "shared_refs", 4, 8));
    constexpr int kRounds = 2000;
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t) {
        users.emplace_back([queue] {
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_EQ(OSR_OK, xMsgQRetain(queue));
                // The result is not checked: nobody receives, so after eight messages the queue
                // stays full and later sends are refused while the references go on changing.
                xMsgQSend(queue, "x", 1, 0);
                ASSERT_EQ(OSR_OK, xMsgQDelete(queue));
            }
        });
    }
    users.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            msg_q_t* attached = nullptr;
            ASSERT_EQ(OSR_OK, xMsgQAttach(&attached, "shared_refs"));
            ASSERT_EQ(OSR_OK, xMsgQDelete(attached));
        }
    });
    for (auto& user : users) {
        user.join();
    }
    ASSERT_EQ(OSR_OK, xMsgQDelete(queue));
    msg_q_t* attached = nullptr;
    EXPECT_EQ(OSR_NOT_EXIST, xMsgQAttach(&attached, "shared_refs"));
    create("shared_refs", 4, 1);
}

TEST_F(MsgQTest, InvalidArgumentsAreRefused)
{
    msg_q_t* queue = nullptr;
    EXPECT_EQ(OSR_INV_ARG, xMsgQCreate(nullptr, "q", 4, 1));
    EXPECT_EQ(OSR_INV_ARG, xMsgQCreate(&queue, nullptr, 4, 1));
    EXPECT_EQ(OSR_INV_ARG, xMsgQCreate(&queue, "", 4, 1));
    EXPECT_EQ(OSR_INV_ARG, xMsgQCreate(&queue, "q", 0, 1));
    // One past each upper limit: messages may be up to 4608 bytes, and a queue may hold up to 4095
    // of them, the count used for the queue below.
    EXPECT_EQ(OSR_INV_ARG, xMsgQCreate(&queue, "q", 4609, 1));
    EXPECT_EQ(OSR_INV_ARG, xMsgQCreate(&queue, "q", 4, 0));
    EXPECT_EQ(OSR_INV_ARG, xMsgQCreate(&queue, "q", 4, 4096));
    EXPECT_EQ(OSR_INV_ARG, xMsgQAttach(&queue, ""));
    EXPECT_EQ(OSR_INV_ARG, xMsgQAttach(nullptr, "q"));

    queue = create("args", 4, 4095);
    EXPECT_EQ(OSR_INV_ARG, xMsgQSend(queue, nullptr, 1, 0));
    EXPECT_EQ(OSR_INV_ARG, xMsgQSend(queue, "x", 0, 0));

    uint16_t index = 0;
    char buffer[4];
    uint32_t size = sizeof(buffer);
    msg_q_t* pair[2] = {queue, queue};
    // Each receive below departs from a valid no-wait call in one respect. The valid call would
    // answer OSR_NO_MSG, as both sends above were refused, so another code can be tied to the
    // changed argument.
    EXPECT_EQ(OSR_INV_ARG, xMsgQReceive(&index, buffer, &size, &queue, 1, 0));
    EXPECT_EQ(OSR_INV_ARG, xMsgQReceive(&index, buffer, &size, &queue, 1, 3));
    EXPECT_EQ(OSR_INV_ARG, xMsgQReceive(nullptr, buffer, &size, &queue, 1, MSGQ_OPTION_NOWAIT));
    EXPECT_EQ(OSR_INV_ARG, xMsgQReceive(&index, nullptr, &size, &queue, 1, MSGQ_OPTION_NOWAIT));
    EXPECT_EQ(OSR_INV_ARG, xMsgQReceive(&index, buffer, nullptr, &queue, 1, MSGQ_OPTION_NOWAIT));
    EXPECT_EQ(OSR_INV_ARG, xMsgQReceive(&index, buffer, &size, nullptr, 1, MSGQ_OPTION_NOWAIT));
    EXPECT_EQ(OSR_INV_ARG, xMsgQReceive(&index, buffer, &size, &queue, 0, MSGQ_OPTION_NOWAIT));
    // A list of two queues is answered as unsupported, not as a bad argument: the interface takes
    // a list, but receiving works on one queue.
    EXPECT_EQ(OSR_NOT_SUPPORT, xMsgQReceive(&index, buffer, &size, pair, 2, MSGQ_OPTION_NOWAIT));
    size = 0;
    EXPECT_EQ(OSR_INV_ARG, xMsgQReceive(&index, buffer, &size, &queue, 1, MSGQ_OPTION_NOWAIT));
    EXPECT_EQ(OSR_INV_ARG, xMsgQNumMsgs(queue, nullptr));
    EXPECT_EQ(OSR_INV_ARG, xMsgQGetMaxMsgSize(queue, nullptr));
    // Flushing null answers OSR_EINVAL, not the OSR_INV_ARG of the calls above, so a caller cannot
    // test for one code everywhere.
    EXPECT_EQ(OSR_EINVAL, xMsgQFlush(nullptr));
}

TEST_F(MsgQTest, FlushEmptiesTheQueue)
{
    msg_q_t* queue = create("flush", 4, 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(OSR_OK, xMsgQSend(queue, &i, sizeof(i), 0));
    }
    EXPECT_EQ(OSR_OK, xMsgQFlush(queue));
    EXPECT_EQ(0, numMsgs(queue));
    int got = 0;
    uint32_t size = sizeof(got);
    EXPECT_EQ(OSR_NO_MSG, receiveNoWait(queue, &got, &size));
    // Three more sends must fit, which shows that the flush gave back all three places and did not
    // merely clear the count.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(OSR_OK, xMsgQSend(queue, &i, sizeof(i), 0));
    }
}

TEST_F(MsgQTest, TimedReceiveOnAnEmptyQueueTimesOut)
{
    msg_q_t* queue = create("timeout", 4, 1);
    uint16_t index = 0;
    char buffer[4];
    uint32_t size = sizeof(buffer);
    // A timeout of 0 does not wait, yet it answers OSR_TIMEOUT where the no-wait receive answers
    // OSR_NO_MSG for the same empty queue.
    EXPECT_EQ(OSR_TIMEOUT, xMsgQReceiveTimeout(&index, buffer, &size, &queue, 1, 0));
    const auto start = Clock::now();
    EXPECT_EQ(OSR_TIMEOUT, xMsgQReceiveTimeout(&index, buffer, &size, &queue, 1, 30));
    // One millisecond under the 30 asked for, to leave room for rounding between clocks.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(29));
}

TEST_F(MsgQTest, WaitingReceiversGetMessagesSentFromAnotherThread)
{
    // Room for two against 2000 messages, so the sender can run into a full queue and the receiver
    // into an empty one.
    msg_q_t* queue = create("handoff", 64, 2);
    constexpr int kCount = 2000;
    std::thread receiver([queue] {
        for (int i = 0; i < kCount; ++i) {
            uint16_t index = 0;
            int got = -1;
            uint32_t size = sizeof(got);
            // Even rounds wait without limit and odd ones up to ten seconds, so a send has to wake
            // both kinds of wait. A lost wake-up hangs an even round and fails an odd one.
            const int32_t result = i % 2 == 0 ? xMsgQReceive(&index, &got, &size, &queue, 1, MSGQ_OPTION_WAIT)
                                              : xMsgQReceiveTimeout(&index, &got, &size, &queue, 1, 10000);
            ASSERT_EQ(OSR_OK, result);
            ASSERT_EQ(i, got);
        }
    });
    // Senders never wait, so a full queue is retried after a yield.
    for (int i = 0; i < kCount;) {
        // The counter moves on only after a successful send, so a refused value is sent again.
        // Skipping it would break the receiver's check of the order and leave it waiting at the
        // end.
        const int32_t result = xMsgQSend(queue, &i, sizeof(i), 0);
        if (result == OSR_TOO_MANY) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(OSR_OK, result);
        ++i;
    }
    receiver.join();
}

// Several receivers wait on one queue, some without limit and some with a deadline: each message
// wakes one of them and is taken exactly once, and none is left waiting while a message sits in
// the queue (a lost wake-up would hang here).
TEST_F(MsgQTest, EachMessageGoesToExactlyOneOfSeveralWaitingReceivers)
{
    msg_q_t* queue = create("many_rx", sizeof(int), 3);
    constexpr int kReceivers = 4;
    constexpr int kCount = 4000;
    constexpr int kStop = -1;
    // Sized before the threads start. Each receiver appends to its own element, so no lock is
    // needed, and the test reads them after the joins.
    std::vector<std::vector<int>> got(kReceivers);
    std::vector<std::thread> receivers;
    for (int r = 0; r < kReceivers; ++r) {
        receivers.emplace_back([queue, r, &got] {
            for (;;) {
                uint16_t index = 0;
                int value = 0;
                uint32_t size = sizeof(value);
                // Receivers 1 and 3 give up after one millisecond and come back, so waiters keep
                // leaving and rejoining while messages arrive.
                const int32_t result = r % 2 == 0 ? xMsgQReceive(&index, &value, &size, &queue, 1, MSGQ_OPTION_WAIT)
                                                  : xMsgQReceiveTimeout(&index, &value, &size, &queue, 1, 1);
                if (result == OSR_TIMEOUT) {
                    continue;
                }
                ASSERT_EQ(OSR_OK, result);
                if (value == kStop) {
                    return;
                }
                got[static_cast<size_t>(r)].push_back(value);
            }
        });
    }
    const auto send = [queue](int value) {
        while (xMsgQSend(queue, &value, sizeof(value), 0) == OSR_TOO_MANY) {
            std::this_thread::yield();
        }
    };
    for (int i = 0; i < kCount; ++i) {
        send(i);
    }
    // One stop value for each receiver, as a receiver returns after taking one. They are sent last
    // and the queue keeps its order, so no number is left behind them.
    for (int r = 0; r < kReceivers; ++r) {
        send(kStop);
    }
    for (auto& t : receivers) {
        t.join();
    }
    std::vector<int> all;
    for (const auto& one : got) {
        all.insert(all.end(), one.begin(), one.end());
    }
    // Which receiver got which number is open, so the lists are merged and sorted. With 4000
    // entries in all, a number lost or taken twice shows up as a wrong count or as a value out of
    // place.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(static_cast<size_t>(kCount), all.size());
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(i, all[static_cast<size_t>(i)]);
    }
}

}  // namespace
