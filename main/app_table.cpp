/*
 * Lays down which applications corvand runs and brings them up one at a time. For each row
 * appTableStart lets the register function fill the row's own record, hands that record to the
 * broker and then makes the synchronous start call, so the next row begins only after this one has
 * started or failed. The broker goes on using the records by reference, which is why the table has
 * static storage and its rows must not move.
 */
#include "main/app_table.h"

#include "main/acfg/acfg_app.h"
#include "main/acfg/audio_setting.h"
#include "main/cec/cec_app.h"
#include "main/cec/msg/cec_app_msg.h"
#include "main/device_mngr/dm_linux.h"
#include "main/gui/gui_manager.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/user_interface.h"
#include "main/playback/usb/playback_usb.h"
#include "main/source_in/capture_loop/tdm_in.h"
#include "main/source_in/capture_loop/uac_capture.h"
#include "main/source_in/line_in/playback_line_in.h"
#include "main/source_in/spdif/pb_spdif_in.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "main/state_mngr/state_mngr.h"
#include "main/timerd/timerd.h"
#include "main/upgrade/upg_ctrl.h"
#include "main/upgrade/msg/upg_app_msg.h"
#include "platform/sbroot/sb_root.h"

#include <cstdio>

// Start order: timerd, acfg, state_mngr, upg_control, user_interface, gui_namager, pb_spdif_in,
// playback_line_in, dev_mngr, playback_usb, playback_tdm_in, playback_uac_capture, cec,
// audio_setting. An application's row goes in at its place once the application is built; each
// may rely in its init on every earlier row.
app_table_entry_t gAppTable[] = {
    {a_timerd_register, {}, TIMERD_APP_NAME},
    {a_acfg_register, {}, ACFG_APP_NAME},
    {a_sm_register, {}, SM_APP_NAME},
    {aUpgCtrlRegister, {}, UPG_CTRL_APP_NAME},
    {uiAppUserInterfaceRegister, {}, UI_APP_NAME},
    {a_gui_manager_register, {}, GUI_MANAGER_APP_NAME},
    {aPlaybackSpdifInRegister, {}, SPDIF_IN_APP_NAME},
    {aPlaybackLineInRegister, {}, LINE_IN_APP_NAME},
    {a_dm_register, {}, DM_APP_NAME},
    {a_playback_usb_register, {}, PLAYBACK_USB_APP_NAME},
    {aTdmInRegister, {}, TDM_IN_APP_NAME},
    {aUacCaptureRegister, {}, UAC_CAPTURE_APP_NAME},
    {a_cec_register, {}, CEC_APP_NAME},
    {a_audio_setting_manager_register, {}, AUDIO_SETTING_APP_NAME},
    {nullptr, {}, nullptr},
};

namespace {

// Nothing is written into the file, so it tells that some row failed but not which one. A further
// failure truncates it again, and when it cannot be opened the walk still goes on.
void markSetupFailure()
{
    FILE* marker = fopen(sb::path(APP_SETUP_FAIL_MARKER).c_str(), "w+");
    if (marker == nullptr) {
        printf("<corvand>fopen fail!\n");
        return;
    }
    fclose(marker);
}

}  // namespace

uint32_t appTableStart(app_table_entry_t* table)
{
    uint32_t failed = 0;
    // Counts table positions, not successes: the loop header advances it on continue too, so if
    // row 3 fails the next lines still say 4.
    int n = 1;
    for (app_table_entry_t* row = table; row->pfRegister != nullptr; ++row, ++n) {
        printf("<corvand>%d.%s Init Begin\n", n, row->psName);
        row->pfRegister(&row->tInfo);
        int32_t res = u_amb_register_app(&row->tInfo);
        if (res != 0) {
            printf("<corvand>%d.%s register fail ret %d\n", n, row->psName, res);
            markSetupFailure();
            ++failed;
            // A record the broker refused is not started; the row counts once as failed, whichever
            // step stopped it.
            continue;
        }
        // The record holds the name cut to 16 characters, which is what the broker knows.
        res = u_amb_sync_start_app(row->tInfo.acName);
        if (res != 0) {
            printf("<corvand>%d.%s sync start fail ret %d\n", n, row->psName, res);
            markSetupFailure();
            ++failed;
            continue;
        }
        printf("<corvand>%d.%s Init Successful\n", n, row->psName);
    }
    return failed;
}
