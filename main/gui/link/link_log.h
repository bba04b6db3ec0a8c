// The module links' logs, one module per tag, in the device layer's line shape and at its fixed
// level (wrapper_dev_log.h).
#pragma once

#include "main/gui/wrapper/wrapper_dev_log.h"

// The wireless link; the OTA transfer's protocol logs under it too.
inline DbgModule gWirelessDbg = wrapper_dev::logModule("<WIRELESS>");
inline DbgModule gUartDbg = wrapper_dev::logModule("<UART>");
inline DbgModule gAts2853Dbg = wrapper_dev::logModule("<ATS2853>");
inline DbgModule gBrontalDbg = wrapper_dev::logModule("<BRONTAL>");
// The OTA transfer's wrapper.
inline DbgModule gOtaDbg = wrapper_dev::logModule("<OTA>");
// The DSP upgrade reports under the GUI's tag, in the device layer's shape.
inline DbgModule gDspUpgDbg = wrapper_dev::logModule("<GUI>");
