/*
 * Packs one 32-bit value into a zeroed application manager message and broadcasts it; the USB
 * mount notice takes the same path with its id fixed.
 */
#include "main/device_mngr/dm_brdcst.h"

#include "main/am/am.h"
#include "main/am/amb/amb.h"
#include "main/device_mngr/dm_mount.h"

#include <cstring>

int32_t dmBroadcastWord(uint32_t msgId, uint32_t value, uint8_t wait)
{
    am_broadcast_msg_t msg{};
    msg.ui4MsgId = msgId;
    std::memcpy(msg.aui1Data, &value, sizeof(value));
    msg.ui4Size = sizeof(value);
    return u_amb_broadcast_msg(&msg, wait);
}

int32_t dmBroadcastUsbMnt(uint32_t event, uint8_t wait)
{
    return dmBroadcastWord(DM_BRDCST_MSG_USB_MNT, event, wait);
}
