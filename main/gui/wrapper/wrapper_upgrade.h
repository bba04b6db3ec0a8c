// The wrapper table's upgrade and TV slots: the six upgrade starters (slots 86 to 91), the
// TV-symphony set (93), the OTA download switch (95), and the Bluetooth MAC the TV-partner
// protocols ask for.
#pragma once

#include <cstdint>

// The stick files of the satellite chips' upgrades, under the mount path.
constexpr const char* GUI_WRAPPER_WAVREL_TX_FW_FILE = "wavrel_TX_FW_file.bin";
constexpr const char* GUI_WRAPPER_WAVREL_RX_FW_FILE = "wavrel_RX_FW_file.bin";
constexpr const char* GUI_WRAPPER_HDMI_FW_FILE = "iTE_FW_file.bin";
// A stick file path is refused when it does not fit this (with its NUL): a cut path would name
// another file.
constexpr uint32_t GUI_WRAPPER_UPGRADE_PATH_SIZE = 64;

// The mounted stick's path into `out` (`size` bytes): 0, or the mount record's error when no stick
// is mounted. The device manager stands above the wrappers, so the GUI names this when the program
// loads; without it the starters find no stick.
constexpr uint32_t GUI_WRAPPER_MNT_PATH_SIZE = 96;
using GuiWrapperMntPathGet = int32_t (*)(char* out, uint32_t size);
void guiWrapperUpgradeMntPathCbkSet(GuiWrapperMntPathGet fn);

// Slot UpgradeBtUsb: the USB port to the module, GUI state UPGRADE, the module's USB upgrade.
void guiWrapperWidgetUpgradeBtUsb(const void* unused);
// Slots UpgradeWirelessTxUdisk and UpgradeWirelessRxUdisk: the stick's 5.8 GHz firmware file to
// the transmitter's or receiver's upgrader, which reports through guiWrapperMsgCbk. Without a
// stick, with a path too long, without the file or while one runs nothing is changed; when the
// upgrader refuses, the GUI state, the USB role and the module's USB connection are given back,
// and when its worker does not end done the role and the connection (its end event then leaves
// the upgrade state).
void guiWrapperWidgetUpgradeWirelessTxUdisk(const void* unused);
void guiWrapperWidgetUpgradeWirelessRxUdisk(const void* unused);
// Slot UpgradeHdmiUdisk: the module lets the HDMI chip go, then the stick's file to its upgrader.
// Without a stick, with a path too long, without the file or while one runs nothing is changed;
// when the upgrader refuses, or its worker does not end done, the module's USB connection is given
// back.
void guiWrapperWidgetUpgradeHdmiUdisk(const void* unused);
// Slot UpgradeDspUdisk: the system upgrade from the stick's mount path. Without a stick nothing is
// changed; when the upgrader refuses, or the flashing side reports it will not flash, the module's
// USB connection is given back.
void guiWrapperWidgetUpgradeDspUdisk(const void* unused);
// Slot UpgradeBtUdisk: the module's own upgrade from the stick (command 0x81/0x2A).
void guiWrapperWidgetUpgradeBtUdisk(const void* unused);

// Slot EzPlaySymphonyFuncSet: the record's TV-symphony flag, then the EzPlay symphony report.
void guiWrapperWidgetEzPlaySymphonyFuncSet(const uint8_t* on);

// Slot DownloadSet's record: enable (its low byte is read) and the stop reason.
struct GuiWrapperDownloadRecord {
    uint32_t enable;
    uint32_t reason;
};
static_assert(sizeof(GuiWrapperDownloadRecord) == 8);
// On: the store is flushed, then the OTA download starts; -1 when it was refused (or for a null
// record), so that the GUI does not enter the upgrade for it. Off: the download stops with the
// reason. 0 otherwise.
int32_t guiWrapperWidgetDownloadSet(const GuiWrapperDownloadRecord* record);

// The TV protocols' MAC callback: the record's Bluetooth MAC. While the GUI is off, idle or just
// on (the module may not have reported its MAC yet) it looks again after 1 s, three looks in all.
void guiWrapperWidgetBtMacGet(uint8_t* out);
