/*
 * Opens i2c-dev buses and moves register data over them for two layers, one with single-byte and
 * one with two-byte register addresses. The public calls check their arguments and lay out the
 * address bytes, then go through shared helpers that build the messages and end in one retry loop.
 * A handle comes from an open call, owns its descriptor and must go back through a close call,
 * after which it is dead. Failures are reported as 0 or null, and transfers can block the calling
 * thread for several pauses.
 */
#include "main/gui/wrapper/wrapper_i2c.h"

#include "main/gui/wrapper/wrapper_log.h"
#include "platform/quorid/quorid.h"
#include "platform/sbdev/sb_dev.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Counts the first try too, so a dead device costs five ioctls and four pauses, at least 400 ms,
// before the caller gets its 0.
constexpr int kAttempts = 5;
constexpr auto kRetryPause = std::chrono::milliseconds(100);

// Selects the wording of the retry log and nothing else; the transfer is the same for all four.
enum class Kind { Write8, Read8, Write16, Read16 };

bool usable(const GuiWrapperI2cHandle* handle)
{
    if (handle == nullptr) {
        DBG_MOD_ERR(gI2cDbg, "i2c handle is null");
        return false;
    }
    if (handle->fd < 0) {
        DBG_MOD_ERR(gI2cDbg, "i2c dev is no found!");
        return false;
    }
    return true;
}

// One I2C_RDWR transfer of `msgs`, tried up to five times; 1 ok, 0 failed.
int32_t transfer(const GuiWrapperI2cHandle* handle, i2c_msg* msgs, uint32_t count, Kind kind)
{
    i2c_rdwr_ioctl_data data{msgs, count};
    int ret = -1;
    for (int attempt = 1;; ++attempt) {
        ret = sb_dev_ioctl(handle->fd, I2C_RDWR, &data);
        if (ret >= 0) {
            return 1;
        }
        // The last failure leaves before the pause, since no further try follows it.
        if (attempt == kAttempts) {
            break;
        }
        // Taken before logging, which may itself change errno.
        const int error = errno;
        switch (kind) {
        case Kind::Write8:
        case Kind::Read8:
            DBG_MOD_ERR(gI2cDbg, "%s slave_addr=%d fail, try again", std::strerror(error), handle->slave);
            break;
        case Kind::Write16:
            DBG_MOD_ERR(gI2cDbg, "%s fail, try again", std::strerror(error));
            break;
        case Kind::Read16:
            DBG_MOD_ERR(gI2cDbg, "fail, try again, ret:%d, %s ", ret, std::strerror(error));
            break;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    DBG_MOD_ERR(gI2cDbg, "I2C_RDWR ioctl with error code %d %s", ret, std::strerror(errno));
    return 0;
}

// Shared by both open calls. The slave address is just stored here and put into each message
// later, so opening succeeds even if no device answers at that address.
GuiWrapperI2cHandle* openBus(const char* dev, uint8_t slave, uint16_t size)
{
    if (dev == nullptr) {
        DBG_MOD_ERR(gI2cDbg, "i2cdevice=(null)");
        return nullptr;
    }
    char cmd[128];
    std::snprintf(cmd, sizeof(cmd), "chown system:system %s", dev);
    quorid_exec(cmd, 0);
    std::snprintf(cmd, sizeof(cmd), "chmod 666 %s", dev);
    quorid_exec(cmd, 0);
    const int fd = sb_dev_open(dev, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        DBG_MOD_ERR(gI2cDbg, "i2cdevice=%s", dev);
        return nullptr;
    }
    // The kernel counts this timeout in units of 10 ms, so 2 means 20 ms. Both settings belong to
    // the adapter and so affect its other users too; their results are ignored, and a refusal
    // still yields a handle.
    sb_dev_ioctl(fd, I2C_TIMEOUT, 2);
    sb_dev_ioctl(fd, I2C_RETRIES, 3);
    auto handle = std::make_unique<GuiWrapperI2cHandle>();
    handle->fd = fd;
    handle->size = size;
    handle->slave = slave;
    // Ownership passes to the caller here.
    return handle.release();
}

// Takes ownership back, so the handle is freed on return whether or not a descriptor was closed;
// null does nothing.
void closeBus(GuiWrapperI2cHandle* handle)
{
    std::unique_ptr<GuiWrapperI2cHandle> owned(handle);
    if (owned != nullptr && owned->fd > 0) {
        sb_dev_close(owned->fd);
    }
}

int32_t writeRegs(GuiWrapperI2cHandle* handle, const uint8_t* regBytes, size_t regLen, const uint8_t* data,
                  uint16_t len, Kind kind)
{
    // Null data is accepted with length 0, which sends the register address alone.
    if (!usable(handle) || (data == nullptr && len != 0)) {
        return 0;
    }
    // One message carries the register and the data; its length field is 16 bits wide.
    if (regLen + len > UINT16_MAX) {
        DBG_MOD_ERR(gI2cDbg, "len %u too long", len);
        return 0;
    }
    std::vector<uint8_t> buf(regBytes, regBytes + regLen);
    if (len != 0) {
        buf.insert(buf.end(), data, data + len);
    }
    i2c_msg msg{handle->slave, 0, static_cast<uint16_t>(buf.size()), buf.data()};
    return transfer(handle, &msg, 1, kind);
}

// Both messages go in one I2C_RDWR call, so the read follows the address by a repeated start, with
// no stop between them. The handle is not checked here: callers must have done so.
int32_t readRegs(GuiWrapperI2cHandle* handle, uint8_t* regBytes, uint16_t regLen, uint8_t* buf, uint16_t len, Kind kind)
{
    i2c_msg msgs[2] = {{handle->slave, 0, regLen, regBytes}, {handle->slave, I2C_M_RD, len, buf}};
    return transfer(handle, msgs, 2, kind);
}

}  // namespace

GuiWrapperI2cHandle* guiWrapperI2cOpen(const char* dev, uint8_t slave, uint16_t size)
{
    return openBus(dev, slave, size);
}

int32_t guiWrapperI2cWrite(GuiWrapperI2cHandle* handle, uint8_t reg, const uint8_t* data, uint16_t len)
{
    return writeRegs(handle, &reg, 1, data, len, Kind::Write8);
}

int32_t guiWrapperI2cRead(GuiWrapperI2cHandle* handle, uint8_t reg, uint8_t* buf, uint16_t len)
{
    if (!usable(handle) || buf == nullptr) {
        return 0;
    }
    // A register outside the space has nothing to read; a read running past its end is cut.
    if (reg >= handle->size) {
        DBG_MOD_ERR(gI2cDbg, "reg 0x%x out of range, size %d", reg, handle->size);
        return 0;
    }
    // With size 256, register 0xF0 and length 32, 240 + 32 = 272 passes the end, so 16 bytes are
    // read. The result is still 1 and the rest of the buffer stays as it was.
    if (static_cast<uint32_t>(reg) + len > handle->size) {
        len = static_cast<uint16_t>(handle->size - reg);
    }
    return readRegs(handle, &reg, 1, buf, len, Kind::Read8);
}

void guiWrapperI2cClose(GuiWrapperI2cHandle* handle)
{
    closeBus(handle);
}

GuiWrapperI2cHandle* guiWrapperI2cExtOpen(const char* dev, uint8_t slave, uint16_t size)
{
    return openBus(dev, slave, size);
}

int32_t guiWrapperI2cExtWrite(GuiWrapperI2cHandle* handle, uint16_t reg, const uint8_t* data, uint16_t len)
{
    // Register 0x1234 goes out as 0x12, 0x34, ahead of the data in the same message.
    const uint8_t regBytes[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF)};
    return writeRegs(handle, regBytes, 2, data, len, Kind::Write16);
}

int32_t guiWrapperI2cExtRead(GuiWrapperI2cHandle* handle, uint16_t reg, uint8_t* buf, uint16_t len)
{
    if (!usable(handle) || buf == nullptr) {
        return 0;
    }
    uint8_t regBytes[2] = {static_cast<uint8_t>(reg & 0xFF), static_cast<uint8_t>(reg >> 8)};
    return readRegs(handle, regBytes, 2, buf, len, Kind::Read16);
}

void guiWrapperI2cExtClose(GuiWrapperI2cHandle* handle)
{
    closeBus(handle);
}
