// The real configuration store for the GUI's tests: the framework and the application "acfg",
// started in the test's fresh root before each case and stopped after it.
#pragma once

#include "main/acfg/acfg_app.h"
#include "main/am/amb/amb.h"
#include "tests/main/am/app_harness.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

namespace guitest {

class StoreTest : public sbtest::SandboxTest {
protected:
    void SetUp() override
    {
        apptest::startFramework();
        static amb_register_info_t record{};
        static bool registered = false;
        if (!registered) {
            a_acfg_register(&record);
            ASSERT_EQ(u_amb_register_app(&record), 0);
            registered = true;
        }
        ASSERT_EQ(u_amb_sync_start_app("acfg"), 0);
    }
    void TearDown() override { EXPECT_EQ(u_amb_sync_exit_app("acfg"), 0); }
};

}  // namespace guitest
