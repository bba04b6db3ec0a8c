// A burst received on a module-link slot, as the protocol hub offers it to that slot's parsers
// (slot 0: the Bluetooth module, the phone app and OTA; slot 1: the 5.8 GHz module's status; slot
// 2: the second module's status). Byte 0 picks the slot; the burst sits in a block of exactly its
// size. The parsers report only module events 0 to 99, what they write back on slot 0 is a frame
// of one of its three protocols, and a burst that holds nothing to take (on slot 0 no whole
// Bluetooth-module frame with its checksum, on the others less than a status block) leaves every
// module's status record as it was.
#include "main/gui/link/protocol_ats2835.h"
#include "main/gui/link/protocol_ats2853.h"
#include "main/gui/link/protocol_brontal.h"
#include "main/gui/link/protocol_ota.h"
#include "main/gui/link/protocol_wavrel.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wireless_protocol.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

size_t gEvents = 0;
std::vector<Bytes> gWrites;

void recordEvent(uint16_t evt, const uint8_t*)
{
    FUZZ_CHECK(evt < WIRELESS_PROTOCOL_EVT_MAX);
    ++gEvents;
}

void recordKey(uint32_t, uint32_t)
{
    ++gEvents;
}

template <uint32_t Slot>
int32_t recordWrite(uint16_t, const uint8_t* buf, uint32_t len)
{
    if (Slot == WIRELESS_DEV_E_ATS2853) {
        FUZZ_CHECK(len > 0 && (buf[0] == ATS2853_HEAD_SND || buf[0] == 0xBB || buf[0] == OTA_FRAME_HEAD_SND));
    }
    gWrites.emplace_back(buf, buf + len);
    return static_cast<int32_t>(len);
}

int32_t noRead(uint16_t, uint8_t*, uint32_t)
{
    return -1;
}

void guiSetting(GuiWidgetSetting* out)
{
    *out = GuiWidgetSetting{};
    out->pwr_on = 1;
}

uint32_t counters(uint32_t, uint8_t item)
{
    return item;
}

uint32_t systemOn()
{
    return 0x10;
}

// True when a whole Bluetooth-module frame, its checksum right, lies within the burst.
bool holdsModuleFrame(const uint8_t* burst, size_t len)
{
    for (size_t i = 0; i + 1 < len; ++i) {
        const size_t n = burst[i + 1];
        if (burst[i] == ATS2853_HEAD_RCV && n >= 5 && i + n <= len &&
            guiWrapperProtocolAts2853ChkSum(burst + i, static_cast<uint32_t>(n - 1)) == burst[i + n - 1]) {
            return true;
        }
    }
    return false;
}

// The three status records, byte for byte.
Bytes statusRecords()
{
    Bytes out;
    const auto add = [&out](const void* rec, size_t size) {
        const auto* p = static_cast<const uint8_t*>(rec);
        out.insert(out.end(), p, p + size);
    };
    add(guiWrapperProtocolAts2853DBget(), sizeof(ProtocolAts2853Db));
    add(guiWrapperProtocolWavrelDBget(), sizeof(WavrelDb));
    add(guiWrapperProtocolAts2835DBget(), sizeof(Ats2835Db));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::root();
    const GuiWirelessDevOps uart{nullptr, nullptr, noRead, recordWrite<WIRELESS_DEV_E_ATS2853>};
    const GuiWirelessDevOps wavrel{nullptr, nullptr, noRead, recordWrite<WIRELESS_DEV_E_WAVREL>};
    const GuiWirelessDevOps second{nullptr, nullptr, noRead, recordWrite<WIRELESS_DEV_E_ATS2835>};
    guiWrapperWirelessDrvRegister(WIRELESS_DEV_E_ATS2853, &uart);
    guiWrapperWirelessDrvRegister(WIRELESS_DEV_E_WAVREL, &wavrel);
    guiWrapperWirelessDrvRegister(WIRELESS_DEV_E_ATS2835, &second);
    guiWrapperProtocolAts2853RcvRegisterCbk(recordEvent);
    guiWrapperProtocolAts2853KeyRegisterCbk(recordKey);
    guiWrapperProtocolBrontalRcvRegisterCbk(recordEvent);
    guiWrapperProtocolBrontalGuiGetRegister(guiSetting, counters);
    guiWrapperProtocolOtaRcvRegisterCbk(recordEvent);
    guiWrapperProtocolWavrelRcvRegisterCbk(recordEvent);
    guiWrapperProtocolWavrelSysStateGetRegisterCbk(systemOn);
    guiWrapperProtocolAts2835RcvRegisterCbk(recordEvent);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const uint32_t slot = data[0] % WIRELESS_DEV_E_MAX;
    const size_t len = size - 1;
    const auto burst = std::make_unique<uint8_t[]>(len);
    std::memcpy(burst.get(), data + 1, len);
    gEvents = 0;
    gWrites.clear();
    const Bytes before = statusRecords();
    guiWrapperWirelessProtocolPacketRcv(slot, burst.get(), static_cast<uint32_t>(len));
    const bool taken = slot == WIRELESS_DEV_E_ATS2853   ? holdsModuleFrame(burst.get(), len)
                       : slot == WIRELESS_DEV_E_WAVREL ? len >= WAVREL_STATUS_LEN
                                                       : len >= ATS2835_STATUS_LEN;
    if (!taken) {
        FUZZ_CHECK(statusRecords() == before);
    }
    return 0;
}
