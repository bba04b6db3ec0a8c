// The Bluetooth module's received-command table: (group, id) to handler, ending at group 0.
#pragma once

#include "main/gui/link/protocol_ats2853.h"
#include "main/gui/link/protocol_frame.h"

#include <cstdint>

using ProtocolCmdEntry = ProtocolCmdRow<Ats2853Packet>;

constexpr uint32_t ATS2853_CMD_ROWS = 95;

// The rows and the end row.
extern const ProtocolCmdEntry gAts2853CmdTable[ATS2853_CMD_ROWS + 1];
