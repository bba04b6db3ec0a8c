// The store's notification calls: argument checks only, before and after the store is started.
#include "main/acfg/acfg_notify.h"

#include "main/acfg/acfg.h"

#include <gtest/gtest.h>

namespace {

// The body stays empty because the checks look at return codes and handles and need no more than a
// non-null callback.
void onChange(uint16_t, uint16_t)
{
}

class AcfgNotifyTest : public ::testing::Test {
protected:
    // Clears the flag again, so a test that set it to 1 leaves no started store to the next one.
    ~AcfgNotifyTest() override { acfgSetAppCfgInit(0); }
};

TEST_F(AcfgNotifyTest, RefusedBeforeTheStoreStarts)
{
    acfgSetAppCfgInit(0);
    // 7 differs from the handle 0 of an accepted call, so a refused call that wrote to it would
    // show.
    uint16_t handle = 7;
    EXPECT_EQ(uAcfgNotifyReg(1, 0, onChange, &handle), ACFGR_NOT_INIT);
    EXPECT_EQ(handle, 7);
    EXPECT_EQ(uAcfgNotifyUnreg(0), ACFGR_NOT_INIT);
}

TEST_F(AcfgNotifyTest, ArgumentsAreCheckedAndNothingIsKept)
{
    acfgSetAppCfgInit(1);
    uint16_t handle = 7;
    struct Case {
        uint16_t group;
        AcfgNotifyFct fct;
        uint16_t* handle;
        int32_t result;
    };
    for (const Case& c : {Case{0, onChange, &handle, ACFGR_OK}, Case{255, onChange, &handle, ACFGR_OK},
                          Case{256, onChange, &handle, ACFGR_INV_ARG}, Case{1, nullptr, &handle, ACFGR_INV_ARG},
                          Case{1, onChange, nullptr, ACFGR_INV_ARG}}) {
        handle = 7;
        EXPECT_EQ(uAcfgNotifyReg(c.group, 0, c.fct, c.handle), c.result) << c.group;
        // Two accepted calls in a row both give handle 0, so the first one took up no slot.
        EXPECT_EQ(handle, c.result == ACFGR_OK ? 0 : 7) << c.group;
    }
    for (const auto& [h, result] : {std::pair<uint16_t, int32_t>{0, ACFGR_OK}, {63, ACFGR_OK}, {64, ACFGR_INV_ARG}}) {
        EXPECT_EQ(uAcfgNotifyUnreg(h), result) << h;
    }
}

}  // namespace
