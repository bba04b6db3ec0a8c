// A CEC frame from the TV as sileth reports it (16 frame bytes and the length it claims): a
// claimed length beyond the frame, or a frame of neither TV partner, is answered with nothing and
// changes no setting; what the partners do answer is a frame to the TV with their own header that
// fits a CEC frame.
#include "main/gui/wrapper/wrapper_ezplay.h"
#include "main/gui/wrapper/wrapper_hdmi.h"
#include "main/gui/wrapper/wrapper_roku.h"
#include "tests/fuzz/fuzz_support.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Partner {
    std::array<uint8_t, 4> header;  // after the destination byte
    Bytes view;
    std::vector<Bytes> sent;
    size_t sets = 0;
};

Partner gEzplay{{0xA0, 0xA8, 0x82, 0x00}, Bytes(GUI_WRAPPER_EZPLAY_VIEW_SIZE), {}, 0};
Partner gRoku{{0xA0, 0x8A, 0xC7, 0x2E}, Bytes(GUI_WRAPPER_ROKU_VIEW_SIZE), {}, 0};

template <Partner& P>
struct Callbacks {
    static void settingGet(uint8_t* view) { std::memcpy(view, P.view.data(), P.view.size()); }
    static void settingSet(const uint8_t* view, uint32_t)
    {
        std::memcpy(P.view.data(), view, P.view.size());
        ++P.sets;
    }
    static void btMacGet(uint8_t* mac) { std::memcpy(mac, "\x11\x22\x33\x44\x55\x66", 6); }
    static void cecSnd(const uint8_t* frame, uint8_t len) { P.sent.emplace_back(frame, frame + len); }
    static constexpr GuiWrapperTvCbk table{settingGet, settingSet, btMacGet, cecSnd};
};

bool hasHeader(const uint8_t* frame, size_t len, const Partner& p)
{
    return len >= 5 && frame[0] == 0x05 && std::memcmp(frame + 1, p.header.data(), p.header.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::root();
    guiWrapperEzplayInit();
    guiWrapperRokuInit();
    guiWrapperEzplayRegisterCbk(&Callbacks<gEzplay>::table);
    guiWrapperRokuRegisterCbk(&Callbacks<gRoku>::table);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t len = data[0];
    std::array<uint8_t, 16> frame{};
    std::memcpy(frame.data(), data + 1, std::min(size - 1, frame.size()));
    for (Partner* p : {&gEzplay, &gRoku}) {
        p->sent.clear();
        p->sets = 0;
    }
    guiWrapperHdmiCecRcvCbk(frame.data(), len);
    for (const Partner* p : {&gEzplay, &gRoku}) {
        const bool addressed = len <= frame.size() && hasHeader(frame.data(), len, *p);
        if (!addressed) {
            FUZZ_CHECK(p->sent.empty() && p->sets == 0);
        }
        for (const Bytes& out : p->sent) {
            FUZZ_CHECK(out.size() > 5 && out.size() <= frame.size());
            FUZZ_CHECK(out[0] == 0x50 && std::memcmp(out.data() + 1, p->header.data(), p->header.size()) == 0);
        }
    }
    return 0;
}
