/*
 * Decides whether a log line may go out, formats it and writes it to standard output. dbgPrint
 * prints the text as given under a level passed in, while dbgModPrint asks the module's own rule
 * and adds the prefix and line end of its shape. Both read the console's two global switches at
 * the time of the call, so a change applies to later lines without a restart.
 */
#include "main/cli/dbg_level.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

std::atomic<uint32_t> gUi4DisablePrint{0};
std::atomic<uint32_t> gUi4EnableAllLog{1};

void dbgPrint(uint16_t level, uint16_t kind, const char* format, ...)
{
    if (!dbgShouldPrint(level, kind)) {
        return;
    }
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

bool dbgAlways(void)
{
    return true;
}

bool dbgAllLogOn(void)
{
    // Neither the level nor a silenced layer counts here, and a value other than 1 means off.
    return gUi4EnableAllLog.load(std::memory_order_relaxed) == 1;
}

namespace {

constexpr size_t kTextOnStack = 512;

const char* endOf(DbgEnd end, const char* text)
{
    switch (end) {
    case DbgEnd::Newline:
        return "\n";
    case DbgEnd::NewlineCrLf:
        return "\n\r\n";
    case DbgEnd::EnsureNewline: {
        const size_t len = strlen(text);
        // The second test accepts text ending in "\n\r", where the newline is the last character
        // but one.
        const bool ended = (len > 0 && text[len - 1] == '\n') || (len > 1 && text[len - 2] == '\n');
        return ended ? "" : "\n";
    }
    case DbgEnd::None:
        break;
    }
    return "";
}

// The whole line goes out in one printf, so that lines of several threads do not mix.
void printLine(const DbgModule& mod, const char* func, int line, const char* text)
{
    const char* tag = mod.tag();
    const char* end = endOf(mod.shape().end, text);
    switch (mod.shape().prefix) {
    case DbgPrefix::None:
        printf("%s%s", text, end);
        return;
    case DbgPrefix::Tag:
        printf("%s%s%s", tag, text, end);
        return;
    case DbgPrefix::TagFunc:
        printf("%s[%s,%d]:%s%s", tag, func, line, text, end);
        return;
    case DbgPrefix::TagFuncColon:
        printf("%s[%s:%d]:%s%s", tag, func, line, text, end);
        return;
    case DbgPrefix::TagFuncColonSp:
        printf("%s[%s:%d] %s%s", tag, func, line, text, end);
        return;
    case DbgPrefix::FuncTag:
        printf("[%s,%d]:%s%s%s", func, line, tag, text, end);
        return;
    case DbgPrefix::TagFuncUntagged:
        // Text that already carries the tag goes out without the function and line as well.
        if (strncmp(text, tag, strlen(tag)) == 0) {
            printf("%s%s", text, end);
        } else {
            printf("%s[%s,%d]:%s%s", tag, func, line, text, end);
        }
        return;
    }
}

}  // namespace

void dbgModPrint(const DbgModule& mod, uint16_t kind, const char* func, int line, const char* format, ...)
{
    // Checked before formatting, so a suppressed line costs no vsnprintf.
    if (!mod.mayPrint(kind)) {
        return;
    }
    char onStack[kTextOnStack];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass over a long line needs its own copy,
    // released on every path.
    va_copy(again, args);
    const int n = vsnprintf(onStack, sizeof onStack, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the terminating zero: 511 characters still fit the 512 bytes, 512 go to the
    // heap.
    if (static_cast<size_t>(n) < sizeof onStack) {
        va_end(again);
        printLine(mod, func, line, onStack);
        return;
    }
    // A long line is printed whole, not cut.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    printLine(mod, func, line, text.c_str());
}
