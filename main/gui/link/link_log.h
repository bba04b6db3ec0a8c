// The module links' log lines, one macro per tag, in the device layer's line shape (tag,
// "[function,line]:", the text) and at its fixed level.
#pragma once

#include "main/gui/wrapper/wrapper_dev_log.h"

#define WIRELESS_LOG(fmt, ...) WRAPPER_LOG_ERR("<WIRELESS>", fmt, ##__VA_ARGS__)
#define WIRELESS_INFO(fmt, ...) WRAPPER_LOG_API("<WIRELESS>", fmt, ##__VA_ARGS__)
#define UART_LOG(fmt, ...) WRAPPER_LOG_ERR("<UART>", fmt, ##__VA_ARGS__)
#define ATS2853_LOG(fmt, ...) WRAPPER_LOG_API("<ATS2853>", fmt, ##__VA_ARGS__)
#define ATS2853_ERR(fmt, ...) WRAPPER_LOG_ERR("<ATS2853>", fmt, ##__VA_ARGS__)
#define BRONTAL_LOG(fmt, ...) WRAPPER_LOG_API("<BRONTAL>", fmt, ##__VA_ARGS__)
#define BRONTAL_ERR(fmt, ...) WRAPPER_LOG_ERR("<BRONTAL>", fmt, ##__VA_ARGS__)
// The OTA transfer's protocol logs under the wireless tag, its wrapper under its own.
#define OTA_LINK_LOG(fmt, ...) WRAPPER_LOG_API("<WIRELESS>", fmt, ##__VA_ARGS__)
#define OTA_LINK_ERR(fmt, ...) WRAPPER_LOG_ERR("<WIRELESS>", fmt, ##__VA_ARGS__)
#define OTA_LOG(fmt, ...) WRAPPER_LOG_API("<OTA>", fmt, ##__VA_ARGS__)
#define OTA_ERR(fmt, ...) WRAPPER_LOG_ERR("<OTA>", fmt, ##__VA_ARGS__)
// The DSP upgrade reports as the GUI does.
#define DSP_UPG_LOG(fmt, ...) WRAPPER_LOG_API("<GUI>", fmt, ##__VA_ARGS__)
#define DSP_UPG_ERR(fmt, ...) WRAPPER_LOG_ERR("<GUI>", fmt, ##__VA_ARGS__)
