// The phone app's received-command table: (group, id) to handler, ending at group 0. A row without
// a handler is never answered.
#pragma once

#include "main/gui/link/protocol_brontal.h"
#include "main/gui/link/protocol_frame.h"

#include <cstdint>

using ProtocolBrontalCmdEntry = ProtocolCmdRow<BrontalPacket>;

constexpr uint32_t BRONTAL_CMD_ROWS = 30;

// The rows and the end row.
extern const ProtocolBrontalCmdEntry gBrontalCmdTable[BRONTAL_CMD_ROWS + 1];
