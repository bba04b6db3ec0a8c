// Line shape and level of the device wrappers' and links' log lines: the tag, "[function,line]:",
// the text and a newline; errors and calls are logged, and nothing changes that.
#pragma once

#include "main/cli/dbg_level.h"

namespace wrapper_dev {

constexpr DbgShape kLogShape{DbgPrefix::TagFunc, DbgEnd::Newline};
constexpr uint16_t kLogBits = DBG_LEVEL_ERROR | DBG_LEVEL_API;

// The module of a device wrapper or link with this tag.
constexpr DbgModule logModule(const char* tag)
{
    return DbgModule{tag, "", DBG_LAYER_APP, kLogBits, kLogShape};
}

}  // namespace wrapper_dev
