// The upgrade application's message interface, below the module links that start a stick upgrade:
// its registered name. The application itself (upg_ctrl.h) stands on the top floors.
#pragma once

constexpr const char* UPG_CTRL_APP_NAME = "upg_control";
