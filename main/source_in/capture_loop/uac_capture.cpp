/*
 * Supplies the debug module, configuration and application object for playing the USB audio
 * capture on "main", and forwards each public function to the CaptureLoopAppFns instance made for
 * that object, so its start state and console tables are separate from those of other capture loop
 * applications.
 */
#include "main/source_in/capture_loop/uac_capture.h"

#include "main/source_in/capture_loop/capture_loop_app.h"

namespace {

DbgModule gUacCaptureDbg{"<uac_capture>", "uac_capture.cpp", DBG_LAYER_APP, 0x01FF, {DbgPrefix::TagFunc, DbgEnd::None}};

const CaptureLoopConfig kUacCaptureConfig = {
    &gUacCaptureDbg,
    "main",
    176400,
    "uac_capture msg id [%d]\n",
    "uac_capture record thread create failed!",
    "uac_capture play thread create failed!",
    false,
    false,
};

// Built from the two objects above, so their order matters.
CaptureLoopApp gUacCapture{
    {UAC_CAPTURE_APP_NAME, "uac_capture", "uaccapture", "uac_capture commands", "uaccapture_msg",
     "[uaccapture]uac_capture_play_start", "uacCaptureCliAttachCmdTbl"},
    gUacCaptureDbg,
    CaptureLoop(kUacCaptureConfig),
};

using UacCapture = CaptureLoopAppFns<gUacCapture>;

}  // namespace

void aUacCaptureRegister(amb_register_info_t* info)
{
    UacCapture::registerApp(info);
}

int32_t uUacCaptureSendMsg(const CaptureLoopMsg* msg)
{
    return UacCapture::send(msg);
}

uint16_t uacCaptureGetDbgLevel(void)
{
    return UacCapture::level();
}

void uacCaptureSetDbgLevel(uint16_t level)
{
    UacCapture::setLevel(level);
}

int32_t uacCaptureCliAttachCmdTbl(void)
{
    return UacCapture::attach();
}
