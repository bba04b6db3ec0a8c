/*
 * Binds the shared capture loop to the TDM output: a debug module, a loop configuration and one
 * CaptureLoopApp object, which the public functions reach through CaptureLoopAppFns<gTdmIn>.
 */
#include "main/source_in/capture_loop/tdm_in.h"

#include "main/source_in/capture_loop/capture_loop_app.h"

namespace {

DbgModule gTdmInDbg{"<tdm_in>", "tdm_in.cpp", DBG_LAYER_APP, 0x01FF, {DbgPrefix::TagFunc, DbgEnd::None}};

const CaptureLoopConfig kTdmInConfig = {
    &gTdmInDbg,
    "hw:1,0",
    1536000,
    "tdmin msg id [%d]\n",
    "tdm_in record thread create failed!",
    "tdm_in play thread create failed!",
    true,
    true,
};

// Must stay below gTdmInDbg and kTdmInConfig: objects of one source file are initialised in order,
// and this one takes both.
CaptureLoopApp gTdmIn{
    {TDM_IN_APP_NAME, "tdm_in", "tdmin", "tdm_in commands", "tdmin_msg", "[tdmin]tdm_in_play_start",
     "tdmInCliAttachCmdTbl"},
    gTdmInDbg,
    CaptureLoop(kTdmInConfig),
};

using TdmIn = CaptureLoopAppFns<gTdmIn>;

}  // namespace

void aTdmInRegister(amb_register_info_t* info)
{
    TdmIn::registerApp(info);
}

int32_t uTdmInSendMsg(const CaptureLoopMsg* msg)
{
    return TdmIn::send(msg);
}

uint16_t tdmInGetDbgLevel(void)
{
    return TdmIn::level();
}

void tdmInSetDbgLevel(uint16_t level)
{
    TdmIn::setLevel(level);
}

int32_t tdmInCliAttachCmdTbl(void)
{
    return TdmIn::attach();
}
