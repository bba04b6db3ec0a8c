// The device wrappers' logs, one module per tag, in the device layer's line shape and at its
// fixed level (wrapper_dev_log.h).
#pragma once

#include "main/gui/wrapper/wrapper_dev_log.h"

inline DbgModule gAmpDbg = wrapper_dev::logModule("<AMP>");
inline DbgModule gBtDbg = wrapper_dev::logModule("<BT>");
inline DbgModule gEzplayDbg = wrapper_dev::logModule("<EZPLAY>");
inline DbgModule gGainDbg = wrapper_dev::logModule("<GAIN>");
inline DbgModule gGpioDbg = wrapper_dev::logModule("<GPIO>");
inline DbgModule gHdmiDbg = wrapper_dev::logModule("<HDMI>");
inline DbgModule gI2cDbg = wrapper_dev::logModule("<I2C>");
inline DbgModule gIpcDbg = wrapper_dev::logModule("<IPC>");
inline DbgModule gMusicDbg = wrapper_dev::logModule("<MUSIC>");
inline DbgModule gNandDbg = wrapper_dev::logModule("<NAND>");
inline DbgModule gRokuDbg = wrapper_dev::logModule("<ROKU>");
inline DbgModule gUsbDbg = wrapper_dev::logModule("<USB>");
// The wrappers without a tag of their own (decoder, general, source, test mode, upgrade, power).
inline DbgModule gWrapperDbg = wrapper_dev::logModule("<WRAPPER>");

#define AMP_ERR(fmt, ...) DBG_MOD_ERR(gAmpDbg, fmt, ##__VA_ARGS__)
#define AMP_API(fmt, ...) DBG_MOD_API(gAmpDbg, fmt, ##__VA_ARGS__)
#define BT_LOG(fmt, ...) DBG_MOD_ERR(gBtDbg, fmt, ##__VA_ARGS__)
#define EZPLAY_LOG(fmt, ...) DBG_MOD_ERR(gEzplayDbg, fmt, ##__VA_ARGS__)
#define GAIN_LOG(fmt, ...) DBG_MOD_ERR(gGainDbg, fmt, ##__VA_ARGS__)
#define GPIO_ERR(fmt, ...) DBG_MOD_ERR(gGpioDbg, fmt, ##__VA_ARGS__)
#define HDMI_LOG(fmt, ...) DBG_MOD_ERR(gHdmiDbg, fmt, ##__VA_ARGS__)
#define I2C_ERR(fmt, ...) DBG_MOD_ERR(gI2cDbg, fmt, ##__VA_ARGS__)
#define IPC_ERR(fmt, ...) DBG_MOD_ERR(gIpcDbg, fmt, ##__VA_ARGS__)
#define IPC_API(fmt, ...) DBG_MOD_API(gIpcDbg, fmt, ##__VA_ARGS__)
#define MUSIC_LOG(fmt, ...) DBG_MOD_ERR(gMusicDbg, fmt, ##__VA_ARGS__)
#define NAND_LOG(fmt, ...) DBG_MOD_ERR(gNandDbg, fmt, ##__VA_ARGS__)
#define ROKU_LOG(fmt, ...) DBG_MOD_ERR(gRokuDbg, fmt, ##__VA_ARGS__)
#define USB_LOG(fmt, ...) DBG_MOD_ERR(gUsbDbg, fmt, ##__VA_ARGS__)
#define DECODER_LOG(fmt, ...) DBG_MOD_ERR(gWrapperDbg, fmt, ##__VA_ARGS__)
#define GENERAL_LOG(fmt, ...) DBG_MOD_ERR(gWrapperDbg, fmt, ##__VA_ARGS__)
#define SRC_LOG(fmt, ...) DBG_MOD_ERR(gWrapperDbg, fmt, ##__VA_ARGS__)
#define TEST_MODE_LOG(fmt, ...) DBG_MOD_ERR(gWrapperDbg, fmt, ##__VA_ARGS__)
#define UPGRADE_LOG(fmt, ...) DBG_MOD_ERR(gWrapperDbg, fmt, ##__VA_ARGS__)
#define PWR_API(fmt, ...) DBG_MOD_API(gWrapperDbg, fmt, ##__VA_ARGS__)
