/*
 * Holds an init flag and a registered sender for key bodies; sending is the one action here that
 * reaches other code. The virtual X setter only logs its value, and the remaining setters accept
 * their argument and ignore it.
 */
#include "main/gui/wrapper/wrapper_dts.h"

#include "main/gui/wrapper/wrapper_log.h"

#include <atomic>

namespace {

struct DtsObj {
    uint8_t reserved[3]{};
    std::atomic<uint8_t> init{0};
    std::atomic<int32_t (*)(uint32_t)> msgSnd{nullptr};
};

DtsObj gGuiWrapperDtsThisObj;

}  // namespace

// The flag makes a repeated call return early until exit clears it. The registered sender is left
// alone by both.
void guiWrapperDtsInit(void)
{
    if (gGuiWrapperDtsThisObj.init.load() != 0) {
        return;
    }
    gGuiWrapperDtsThisObj.init = 1;
    DBG_MOD_ERR(gWrapperDbg, "guiWrapperDtsInit %d!", gGuiWrapperDtsThisObj.init.load());
}

void guiWrapperDtsExit(void)
{
    gGuiWrapperDtsThisObj.init = 0;
}

// Null is refused before the value is read for the log; nothing is stored or passed on.
void guiWrapperDtsVirtualXSet(const uint8_t* on)
{
    if (on == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "virtual_x_en=%d", *on);
}

void guiWrapperDtsMsgSndRegister(int32_t (*snd)(uint32_t cmd))
{
    gGuiWrapperDtsThisObj.msgSnd = snd;
}

// Every failure becomes -1: a sender returning 5 is logged as 5 and reported as -1, as is a
// missing sender.
int32_t guiWrapperDtsMsgSnd(uint32_t cmd)
{
    const auto snd = gGuiWrapperDtsThisObj.msgSnd.load();
    const int32_t ret = snd != nullptr ? snd(cmd) : -1;
    if (ret != 0) {
        DBG_MOD_ERR(gWrapperDbg, "guiWrapperDtsMsgSnd failed, ret[%d]", static_cast<int>(ret));
        return -1;
    }
    return 0;
}

void guiWrapperDtsPowerOn(const void*)
{
}
void guiWrapperDtsPowerOff(const void*)
{
}
void guiWrapperDtsFactoryReset(const void*)
{
}
void guiWrapperDtsSurEnSet(const void*)
{
}
void guiWrapperDtsEqSet(const void*)
{
}
void guiWrapperDtsMuteSet(const void*)
{
}
void guiWrapperDtsVolSet(const void*)
{
}
void guiWrapperDtsBassSet(const void*)
{
}
void guiWrapperDtsTrebleSet(const void*)
{
}
void guiWrapperDtsDrcLvlSet(const void*)
{
}
void guiWrapperDtsDclLvlSet(const void*)
{
}
void guiWrapperDtsNeuralXSet(const void*)
{
}
void guiWrapperDtsVxDfSet(const void*)
{
}
