// The framing the link protocols share, on records of each kind: the bytes a send writes to its
// slot, the sends refused before anything is written, and the callback slots.
#include "main/gui/link/protocol_frame.h"
#include "main/gui/link/wireless_drv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Write {
    uint16_t reg;
    Bytes bytes;
};

std::vector<Write> gWrites;
std::vector<std::string> gOrder;

int32_t recordWrite(uint16_t reg, const uint8_t* buf, uint32_t len)
{
    gWrites.push_back({reg, Bytes(buf, buf + len)});
    gOrder.emplace_back("write");
    return static_cast<int32_t>(len);
}

void recordTrace(const uint8_t*, uint32_t)
{
    gOrder.emplace_back("trace");
}

constexpr ProtocolFrame kWholeU8{WIRELESS_DEV_E_ATS2853,
                                 0x82,
                                 0x28,
                                 ProtocolFrameLen::U8,
                                 0,
                                 ProtocolFrameChkSum::Complement,
                                 nullptr};
constexpr ProtocolFrame kPayloadU16Le{WIRELESS_DEV_E_ATS2853,
                                      0xBB,
                                      0xAA,
                                      ProtocolFrameLen::U16Le,
                                      6,
                                      ProtocolFrameChkSum::RcvHeadSum,
                                      recordTrace};
constexpr ProtocolFrame kWholeU16Be{WIRELESS_DEV_E_ATS2853,
                                    0x8A,
                                    0xA8,
                                    ProtocolFrameLen::U16Be,
                                    0,
                                    ProtocolFrameChkSum::Complement,
                                    nullptr};

class ProtocolFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gWrites.clear();
        gOrder.clear();
        const GuiWirelessDevOps ops{nullptr, nullptr, nullptr, recordWrite};
        guiWrapperWirelessDrvRegister(WIRELESS_DEV_E_ATS2853, &ops);
        guiWrapperWirelessDrvRegister(WIRELESS_DEV_E_WAVREL, &ops);
    }
    void TearDown() override
    {
        guiWrapperWirelessDrvUnRegister(WIRELESS_DEV_E_ATS2853);
        guiWrapperWirelessDrvUnRegister(WIRELESS_DEV_E_WAVREL);
    }
};

TEST_F(ProtocolFrameTest, EachKindWritesHeaderLengthCommandPayloadAndChecksumInOneWrite)
{
    struct Case {
        const ProtocolFrame* frame;
        Bytes cmd;
        Bytes payload;
        Bytes wire;
    };
    const Case cases[] = {
        // One length byte over the whole frame; the complement of the sum of all bytes before.
        {&kWholeU8, {0x81, 0x2D}, {0x01}, {0x82, 0x06, 0x81, 0x2D, 0x01, 0xC8}},
        // Two length bytes, low first, over the payload only; 0xAA plus the bytes after the length.
        {&kPayloadU16Le, {0x01, 0x07}, {0x1E}, {0xBB, 0x01, 0x00, 0x01, 0x07, 0x1E, 0xD0}},
        {&kPayloadU16Le, {0x02, 0x03}, {}, {0xBB, 0x00, 0x00, 0x02, 0x03, 0xAF}},
        // Two length bytes, high first, over the whole frame.
        {&kWholeU16Be, {0x02}, {0x00}, {0x8A, 0x00, 0x06, 0x02, 0x00, 0x6D}},
    };
    for (const Case& c : cases) {
        gWrites.clear();
        uint8_t chk = 0;
        const int32_t ret = protocolFrameSnd(*c.frame, c.cmd.data(), static_cast<uint32_t>(c.cmd.size()),
                                             c.payload.data(), static_cast<uint32_t>(c.payload.size()), &chk);
        EXPECT_EQ(static_cast<int32_t>(c.wire.size()), ret);
        ASSERT_EQ(1u, gWrites.size());
        EXPECT_EQ(0, gWrites[0].reg);
        EXPECT_EQ(c.wire, gWrites[0].bytes);
        EXPECT_EQ(c.wire.back(), chk);
        EXPECT_EQ(chk,
                  protocolFrameChkSum(*c.frame, gWrites[0].bytes.data(), static_cast<uint32_t>(c.wire.size() - 1)));
    }
}

TEST_F(ProtocolFrameTest, TheTraceSeesTheFrameBeforeItIsWritten)
{
    const uint8_t cmd[] = {0x01, 0x07};
    protocolFrameSnd(kPayloadU16Le, cmd, sizeof(cmd), nullptr, 0, nullptr);
    EXPECT_EQ((std::vector<std::string>{"trace", "write"}), gOrder);
}

TEST_F(ProtocolFrameTest, AFrameThatDoesNotFitIsRefusedWithNothingWritten)
{
    const Bytes big(PROTOCOL_FRAME_MAX, 0x11);
    const uint8_t cmd[] = {0x81, 0x01};
    // Over the driver's buffer.
    EXPECT_EQ(-1, protocolFrameSnd(kWholeU16Be, cmd, 1, big.data(), static_cast<uint32_t>(big.size()), nullptr));
    // Over what one length byte counts.
    EXPECT_EQ(-1, protocolFrameSnd(kWholeU8, cmd, sizeof(cmd), big.data(), 251, nullptr));
    // A payload length without the payload.
    EXPECT_EQ(-1, protocolFrameSnd(kWholeU8, cmd, sizeof(cmd), nullptr, 4, nullptr));
    EXPECT_TRUE(gWrites.empty());
    // The largest frame one length byte counts still goes.
    EXPECT_EQ(255, protocolFrameSnd(kWholeU8, cmd, sizeof(cmd), big.data(), 250, nullptr));
    ASSERT_EQ(1u, gWrites.size());
    EXPECT_EQ(0xFF, gWrites[0].bytes[1]);
}

// A length of 256 or more puts a 1 in the length's high byte, which the sum leaves out as it
// does the low one: both the frame sent and the check of a frame received.
TEST_F(ProtocolFrameTest, AFrameOf256BytesOrMoreSumsNoByteOfItsLength)
{
    Bytes payload(300);
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    const uint8_t sum = 0x42;  // 0xAA + 0x02 + 0x0C + the payload, modulo 256
    const auto frame = [&](uint8_t head) {
        Bytes f{head, 0x2C, 0x01, 0x02, 0x0C};
        f.insert(f.end(), payload.begin(), payload.end());
        f.push_back(sum);
        return f;
    };
    const uint8_t cmd[] = {0x02, 0x0C};
    uint8_t chk = 0;
    EXPECT_EQ(306, protocolFrameSnd(kPayloadU16Le, cmd, sizeof(cmd), payload.data(),
                                    static_cast<uint32_t>(payload.size()), &chk));
    ASSERT_EQ(1u, gWrites.size());
    EXPECT_EQ(frame(0xBB), gWrites[0].bytes);
    EXPECT_EQ(sum, chk);

    const Bytes received = frame(0xAA);
    EXPECT_EQ(sum, protocolFrameChkSum(kPayloadU16Le, received.data(), static_cast<uint32_t>(received.size() - 1)));
}

TEST_F(ProtocolFrameTest, ARegisterProtocolWritesItsCommandAsItIsToTheRegister)
{
    const ProtocolFrame regs = protocolFrameRegisters(WIRELESS_DEV_E_WAVREL);
    const uint8_t cmd[] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(6, protocolFrameWrite(regs, 0x1460, cmd, sizeof(cmd)));
    ASSERT_EQ(1u, gWrites.size());
    EXPECT_EQ(0x1460, gWrites[0].reg);
    EXPECT_EQ(Bytes(cmd, cmd + sizeof(cmd)), gWrites[0].bytes);
}

TEST_F(ProtocolFrameTest, HeaderCheckPerDirectionAndChecksumOfNothing)
{
    const uint8_t snd = 0x82;
    const uint8_t rcv = 0x28;
    EXPECT_EQ(1u, protocolFrameHeadChk(kWholeU8, 1, &snd));
    EXPECT_EQ(0u, protocolFrameHeadChk(kWholeU8, 0, &snd));
    EXPECT_EQ(1u, protocolFrameHeadChk(kWholeU8, 0, &rcv));
    EXPECT_EQ(0u, protocolFrameHeadChk(kWholeU8, 1, nullptr));
    EXPECT_EQ(0xFF, protocolFrameChkSum(kWholeU8, nullptr, 4));
    EXPECT_EQ(0xAA, protocolFrameChkSum(kPayloadU16Le, nullptr, 4));
}

std::vector<uint16_t> gEvts;

void recordEvt(uint16_t evt, const uint8_t*)
{
    gEvts.push_back(evt);
}

void otherEvt(uint16_t, const uint8_t*)
{
}

TEST_F(ProtocolFrameTest, ACallbackSlotKeepsItsCallbackAgainstANullOne)
{
    gEvts.clear();
    std::atomic<WirelessProtocolCbk> slot{nullptr};
    protocolFrameEvtSnd(slot, WIRELESS_EVT_POWER_ON, nullptr);  // nothing set: nothing called
    protocolFrameCbkSet(slot, recordEvt);
    protocolFrameCbkSet(slot, static_cast<WirelessProtocolCbk>(nullptr));
    protocolFrameEvtSnd(slot, WIRELESS_EVT_AUD_PAIRING, nullptr);
    EXPECT_EQ((std::vector<uint16_t>{42}), gEvts);

    WirelessProtocolCbk plain = otherEvt;
    protocolFrameCbkSet(plain, recordEvt);
    protocolFrameEvtSnd(plain, WIRELESS_EVT_AUD_PAIR_STOPPED, nullptr);
    EXPECT_EQ((std::vector<uint16_t>{42, 43}), gEvts);
}

}  // namespace
