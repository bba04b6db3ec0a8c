// Stand-in for the test, shop and factory-mode widgets until they are built: each call says it was reached.
#include "main/gui/gui_widget.h"

#include "main/gui/wrapper/call_log/wrapper_call_log.h"

// Definitions that let callers of the bypass, shop, product-test, PCBA, ERP, USB-tuning and
// similar handlers link without any widget behind them. Each body is the single macro
// STANDIN_NOT_BUILT, and the mode arguments are left unnamed because no body reads them.
void guiWidgetBypassModeProcess(uint8_t)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetShopModeProcess(uint8_t)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetPdtModeProcess(uint8_t)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetPdtModeKeyLedProcess(void)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetPcbaTestModeProcess(uint8_t)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetMachineTestModeProcess(uint8_t)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetErpModeProcess(uint8_t)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetUsbConnSetProcess(void)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetUsbTuningProcess(void)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetExitMenuModeProcess(void)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetStandardTestProcess(uint8_t)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetEqTestProcess(uint8_t)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetSalesAreaToggleProcess(void)
{
    STANDIN_NOT_BUILT();
}

void guiWidgetHomeShopSetProcess(void)
{
    STANDIN_NOT_BUILT();
}

// guiWidgetUDiskHotplugProcess calls this with 0 when a stick is pulled out in state
// GUI_SYS_STATE_1D8_POWER.
void guiWidget1D8PowerModeProcess(uint8_t)
{
    STANDIN_NOT_BUILT();
}

void guiWidget1D8PowerModeChk(void)
{
    STANDIN_NOT_BUILT();
}
