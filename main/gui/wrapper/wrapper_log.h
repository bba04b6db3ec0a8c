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
