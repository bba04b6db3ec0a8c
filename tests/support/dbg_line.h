// The whole line a module's error print gives, for tests that tie a module to its log shape.
#pragma once

#include "main/cli/dbg_level.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace apptest {

// An error line "text" from function "fn", line 42, with every kind of line let through and the
// module's level put back afterwards.
inline std::string dbgLinePrinted(DbgModule& mod)
{
    const uint16_t was = mod.level();
    mod.setLevel(DBG_LEVEL_ALL);
    testing::internal::CaptureStdout();
    dbgModPrint(mod, DBG_LEVEL_ERROR, "fn", 42, "text");
    std::fflush(stdout);
    std::string line = testing::internal::GetCapturedStdout();
    mod.setLevel(was);
    return line;
}

}  // namespace apptest
