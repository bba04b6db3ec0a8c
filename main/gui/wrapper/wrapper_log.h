// The device wrappers' log lines, one macro per tag, in the device layer's line shape (tag,
// "[function,line]:", the text) and at its fixed level.
#pragma once

#include "main/gui/wrapper/wrapper_dev_log.h"

#define AMP_ERR(fmt, ...) WRAPPER_LOG_ERR("<AMP>", fmt, ##__VA_ARGS__)
#define AMP_API(fmt, ...) WRAPPER_LOG_API("<AMP>", fmt, ##__VA_ARGS__)
#define BT_LOG(fmt, ...) WRAPPER_LOG_ERR("<BT>", fmt, ##__VA_ARGS__)
#define EZPLAY_LOG(fmt, ...) WRAPPER_LOG_ERR("<EZPLAY>", fmt, ##__VA_ARGS__)
#define GAIN_LOG(fmt, ...) WRAPPER_LOG_ERR("<GAIN>", fmt, ##__VA_ARGS__)
#define GPIO_ERR(fmt, ...) WRAPPER_LOG_ERR("<GPIO>", fmt, ##__VA_ARGS__)
#define HDMI_LOG(fmt, ...) WRAPPER_LOG_ERR("<HDMI>", fmt, ##__VA_ARGS__)
#define I2C_ERR(fmt, ...) WRAPPER_LOG_ERR("<I2C>", fmt, ##__VA_ARGS__)
#define IPC_ERR(fmt, ...) WRAPPER_LOG_ERR("<IPC>", fmt, ##__VA_ARGS__)
#define IPC_API(fmt, ...) WRAPPER_LOG_API("<IPC>", fmt, ##__VA_ARGS__)
#define MUSIC_LOG(fmt, ...) WRAPPER_LOG_ERR("<MUSIC>", fmt, ##__VA_ARGS__)
#define NAND_LOG(fmt, ...) WRAPPER_LOG_ERR("<NAND>", fmt, ##__VA_ARGS__)
#define ROKU_LOG(fmt, ...) WRAPPER_LOG_ERR("<ROKU>", fmt, ##__VA_ARGS__)
#define USB_LOG(fmt, ...) WRAPPER_LOG_ERR("<USB>", fmt, ##__VA_ARGS__)
// The wrappers without a tag of their own log as "<WRAPPER>".
#define DECODER_LOG(fmt, ...) WRAPPER_LOG_ERR("<WRAPPER>", fmt, ##__VA_ARGS__)
#define GENERAL_LOG(fmt, ...) WRAPPER_LOG_ERR("<WRAPPER>", fmt, ##__VA_ARGS__)
#define SRC_LOG(fmt, ...) WRAPPER_LOG_ERR("<WRAPPER>", fmt, ##__VA_ARGS__)
#define TEST_MODE_LOG(fmt, ...) WRAPPER_LOG_ERR("<WRAPPER>", fmt, ##__VA_ARGS__)
#define UPGRADE_LOG(fmt, ...) WRAPPER_LOG_ERR("<WRAPPER>", fmt, ##__VA_ARGS__)
#define PWR_API(fmt, ...) WRAPPER_LOG_API("<WRAPPER>", fmt, ##__VA_ARGS__)
