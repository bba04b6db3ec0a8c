/*
 * Selects the input on the HDMI transmitter: the source type picks a row of a fixed table, and
 * that row's words go to the driver in one ioctl. The device is opened and closed for each
 * request, so no descriptor is kept between calls.
 */
#include "main/source_in/spdif/spdif_hdmi_mode.h"

#include "main/source_in/spdif/spdif_in_priv.h"
#include "platform/sbdev/hdmitx_ioctl.h"
#include "platform/sbdev/sb_dev.h"

#include <cerrno>
#include <fcntl.h>

namespace {

struct InputMode {
    uint32_t type;
    HdmiInputModeArg words;
    const char* failure;
};

constexpr InputMode kModes[] = {
    {0, {4, 0, 0, 1, 0}, "Set optical mode fail ...\n"}, {1, {0, 0, 0, 1, 0}, "Set hdmi arc mode fail ...\n"},
    {2, {1, 0, 1, 1, 0}, "Set hdmi in mode fail ...\n"}, {4, {3, 0, 0, 1, 0}, "Set bt ext in mode fail ...\n"},
    {5, {2, 0, 0, 1, 0}, "Set aux in mode fail ...\n"},
};

}  // namespace

// Type 2, for example, sends {1, 0, 1, 1, 0}. A type with no row, such as 3, returns 0 without
// touching the device.
int32_t vSetHdmiModeCtrl(uint32_t hdmiSrcType)
{
    DBG_MOD_INFO(gSpdifInDbg, "iSrcType=%u\n", hdmiSrcType);
    for (const InputMode& mode : kModes) {
        if (mode.type != hdmiSrcType) {
            continue;
        }
        // A copy, because the table is constant and the ioctl takes a writable pointer.
        HdmiInputModeArg arg = mode.words;
        const int32_t ret = earcIoctl(KVX_HDMI_SET_INPUT_MODE, arg.data());
        if (ret != 0) {
            DBG_MOD_ERR(gSpdifInDbg, "%s", mode.failure);
        }
        return ret;
    }
    return 0;
}

// Returns 1 for any failure, even a failed close after the request itself succeeded.
int32_t earcIoctl(uint32_t request, void* argument)
{
    DBG_MOD_INFO(gSpdifInDbg, "============= earc Ioctl start ============ \n");
    const int fd = sb_dev_open("/dev/hdmitx", O_RDWR);
    if (fd < 0) {
        DBG_MOD_ERR(gSpdifInDbg, "open earc device fail %d \n", errno);
        return 1;
    }
    if (sb_dev_ioctl_ptr(fd, request, argument) == -1) {
        DBG_MOD_ERR(gSpdifInDbg, "read data fial! \n\r");
        sb_dev_close(fd);
        return 1;
    }
    if (sb_dev_close(fd) != 0) {
        DBG_MOD_ERR(gSpdifInDbg, "close earc device fail! \n\r");
        return 1;
    }
    DBG_MOD_INFO(gSpdifInDbg, "ioctl complete \n");
    return 0;
}
