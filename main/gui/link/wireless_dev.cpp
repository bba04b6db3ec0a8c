/*
 * Binds two radio modules to the module-link driver, one through a UART handle and the other
 * through an I2C handle. The init functions fill a driver slot with four operations, and the
 * driver then calls these to open, close and transfer. Each module has one handle behind its own
 * mutex, held for a single transfer at a time. Results differ by bus: the UART transfers pass on
 * the wrapper's result, the I2C ones its 1 or 0, and a bad argument gives -1 on both.
 */
#include "main/gui/link/wireless_dev.h"

#include "main/gui/link/link_log.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wrapper_uart.h"
#include "main/gui/wrapper/wrapper_i2c.h"

#include <mutex>

namespace {

constexpr const char* kAts2853Dev = "/dev/ttyS2";
constexpr uint32_t kAts2853BaudIndex = 9;  // 230400
constexpr const char* kWavrelDev = "/dev/i2c-3";
constexpr uint8_t kWavrelSlave = 0x63;
constexpr uint16_t kWavrelSize = 256;

// Open and close run on the start-up thread while the slot's threads and any sender use the
// handle, so a close never frees it under a transfer.
struct {
    std::mutex lock;
    GuiWrapperUartHandle* uart = nullptr;
} gGuiWirelessAts2853ThisObj;

// Has its own mutex, so a slow I2C transfer does not hold up UART traffic, nor the other way
// round.
struct {
    std::mutex lock;
    GuiWrapperI2cHandle* i2c = nullptr;
} gGuiWirelessWavrelThisObj;

}  // namespace

void guiWrapperWirelessATS2853Init(void)
{
    // The driver copies the table, so a local is enough. Members are filled by position; open and
    // close share one signature, so swapping them would still compile.
    const GuiWirelessDevOps ops{guiWrapperWirelessATS2853Open, guiWrapperWirelessATS2853Close,
                                guiWrapperWirelessATS2853Read, guiWrapperWirelessATS2853Write};
    guiWrapperWirelessDrvRegister(WIRELESS_DEV_E_ATS2853, &ops);
}

void guiWrapperWirelessATS2853Exit(void)
{
    // Leaves the handle open. A close through the driver has to come first, since
    // guiWrapperWirelessDrvClose finds nothing to call once the slot is empty.
    guiWrapperWirelessDrvUnRegister(WIRELESS_DEV_E_ATS2853);
}

int32_t guiWrapperWirelessATS2853Open(void)
{
    // Opened before the lock is taken, so transfers on the old handle wait only for the swap. A
    // failed open leaves the old handle in use.
    GuiWrapperUartHandle* handle = guiWrapperUartOpen(kAts2853Dev, kAts2853BaudIndex);
    if (handle == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "open dev failed!");
        return -1;
    }
    std::lock_guard<std::mutex> guard(gGuiWirelessAts2853ThisObj.lock);
    if (gGuiWirelessAts2853ThisObj.uart != nullptr) {
        guiWrapperUartClose(gGuiWirelessAts2853ThisObj.uart);
    }
    gGuiWirelessAts2853ThisObj.uart = handle;
    DBG_MOD_ERR(gWirelessDbg, "open dev success!");
    return 0;
}

int32_t guiWrapperWirelessATS2853Close(void)
{
    std::lock_guard<std::mutex> guard(gGuiWirelessAts2853ThisObj.lock);
    const int32_t ret = guiWrapperUartClose(gGuiWirelessAts2853ThisObj.uart);
    // Forgotten even when the close reports an error, so a later read returns -1 instead of using
    // a closed handle.
    gGuiWirelessAts2853ThisObj.uart = nullptr;
    if (ret != 0) {
        DBG_MOD_ERR(gWirelessDbg, "close dev failed!");
        return -1;
    }
    return 0;
}

int32_t guiWrapperWirelessATS2853Read(uint16_t, uint8_t* buf, uint32_t len)
{
    if (buf == nullptr || len == 0) {
        DBG_MOD_ERR(gUartDbg, "Param Error!");
        return -1;
    }
    // The lock covers one read call. The driver's burst reader asks for one byte per call, so a
    // sender can get the port in the middle of a burst.
    std::lock_guard<std::mutex> guard(gGuiWirelessAts2853ThisObj.lock);
    if (gGuiWirelessAts2853ThisObj.uart == nullptr) {
        // The failed open was logged once; the receive thread polls every millisecond.
        return -1;
    }
    return static_cast<int32_t>(guiWrapperUartRead(gGuiWirelessAts2853ThisObj.uart, buf, len));
}

int32_t guiWrapperWirelessATS2853Write(uint16_t, const uint8_t* buf, uint32_t len)
{
    if (buf == nullptr || len == 0) {
        DBG_MOD_ERR(gUartDbg, "Param Error!");
        return -1;
    }
    std::lock_guard<std::mutex> guard(gGuiWirelessAts2853ThisObj.lock);
    return static_cast<int32_t>(guiWrapperUartWrite(gGuiWirelessAts2853ThisObj.uart, buf, len));
}

void guiWrapperWirelessWavrelInit(void)
{
    const GuiWirelessDevOps ops{guiWrapperWirelessWavrelOpen, guiWrapperWirelessWavrelClose,
                                guiWrapperWirelessWavrelRead, guiWrapperWirelessWavrelWrite};
    guiWrapperWirelessDrvRegister(WIRELESS_DEV_E_WAVREL, &ops);
}

void guiWrapperWirelessWavrelExit(void)
{
    guiWrapperWirelessDrvUnRegister(WIRELESS_DEV_E_WAVREL);
}

int32_t guiWrapperWirelessWavrelOpen(void)
{
    GuiWrapperI2cHandle* handle = guiWrapperI2cExtOpen(kWavrelDev, kWavrelSlave, kWavrelSize);
    if (handle == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "open dev failed!");
        return -1;
    }
    std::lock_guard<std::mutex> guard(gGuiWirelessWavrelThisObj.lock);
    if (gGuiWirelessWavrelThisObj.i2c != nullptr) {
        guiWrapperI2cExtClose(gGuiWirelessWavrelThisObj.i2c);
    }
    gGuiWirelessWavrelThisObj.i2c = handle;
    DBG_MOD_ERR(gWirelessDbg, "open dev success!");
    return 0;
}

int32_t guiWrapperWirelessWavrelClose(void)
{
    std::lock_guard<std::mutex> guard(gGuiWirelessWavrelThisObj.lock);
    if (gGuiWirelessWavrelThisObj.i2c != nullptr) {
        guiWrapperI2cExtClose(gGuiWirelessWavrelThisObj.i2c);
        gGuiWirelessWavrelThisObj.i2c = nullptr;
    }
    return 0;
}

int32_t guiWrapperWirelessWavrelRead(uint16_t reg, uint8_t* buf, uint32_t len)
{
    // The I2C wrapper takes a 16-bit length: without the upper bound, 65536 would be cut to 0 and
    // 65537 to 1.
    if (buf == nullptr || len == 0 || len > UINT16_MAX) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return -1;
    }
    // Held for one transfer only. The driver's poll writes its command and reads the status a
    // second later, so another sender's write can land between the two.
    std::lock_guard<std::mutex> guard(gGuiWirelessWavrelThisObj.lock);
    const int32_t ret = guiWrapperI2cExtRead(gGuiWirelessWavrelThisObj.i2c, reg, buf, static_cast<uint16_t>(len));
    if (ret == 0) {
        DBG_MOD_ERR(gWirelessDbg, "I2C_read reg:0x%x failed!", reg);
    }
    return ret;
}

int32_t guiWrapperWirelessWavrelWrite(uint16_t reg, const uint8_t* buf, uint32_t len)
{
    if (buf == nullptr || len == 0 || len > UINT16_MAX) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return -1;
    }
    std::lock_guard<std::mutex> guard(gGuiWirelessWavrelThisObj.lock);
    const int32_t ret = guiWrapperI2cExtWrite(gGuiWirelessWavrelThisObj.i2c, reg, buf, static_cast<uint16_t>(len));
    if (ret == 0) {
        DBG_MOD_ERR(gWirelessDbg, "I2C_write reg:0x%x failed!", reg);
    }
    // Callers have to compare with 1: both 0 (bus failure) and -1 (bad argument) mean that nothing
    // was confirmed as written.
    return ret;
}
