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

#define WIRELESS_LOG(fmt, ...) DBG_MOD_ERR(gWirelessDbg, fmt, ##__VA_ARGS__)
#define WIRELESS_INFO(fmt, ...) DBG_MOD_API(gWirelessDbg, fmt, ##__VA_ARGS__)
#define UART_LOG(fmt, ...) DBG_MOD_ERR(gUartDbg, fmt, ##__VA_ARGS__)
#define ATS2853_LOG(fmt, ...) DBG_MOD_API(gAts2853Dbg, fmt, ##__VA_ARGS__)
#define ATS2853_ERR(fmt, ...) DBG_MOD_ERR(gAts2853Dbg, fmt, ##__VA_ARGS__)
#define BRONTAL_LOG(fmt, ...) DBG_MOD_API(gBrontalDbg, fmt, ##__VA_ARGS__)
#define BRONTAL_ERR(fmt, ...) DBG_MOD_ERR(gBrontalDbg, fmt, ##__VA_ARGS__)
#define OTA_LINK_LOG(fmt, ...) DBG_MOD_API(gWirelessDbg, fmt, ##__VA_ARGS__)
#define OTA_LINK_ERR(fmt, ...) DBG_MOD_ERR(gWirelessDbg, fmt, ##__VA_ARGS__)
#define OTA_LOG(fmt, ...) DBG_MOD_API(gOtaDbg, fmt, ##__VA_ARGS__)
#define OTA_ERR(fmt, ...) DBG_MOD_ERR(gOtaDbg, fmt, ##__VA_ARGS__)
#define DSP_UPG_LOG(fmt, ...) DBG_MOD_API(gDspUpgDbg, fmt, ##__VA_ARGS__)
#define DSP_UPG_ERR(fmt, ...) DBG_MOD_ERR(gDspUpgDbg, fmt, ##__VA_ARGS__)
