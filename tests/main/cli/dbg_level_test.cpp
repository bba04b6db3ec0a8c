// The lines a module prints, compared whole: the prefix of tag, function and line, the text and
// the end, for every shape a module can declare and every kind of line its level lets through.
#include "main/cli/dbg_level.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What `mod` prints for one line of `kind` from function "fn", line 42.
std::string printed(const DbgModule& mod, uint16_t kind, const std::string& text)
{
    testing::internal::CaptureStdout();
    // The text goes in as the argument of "%s", so a percent sign in it would not be read as a
    // conversion.
    dbgModPrint(mod, kind, "fn", 42, "%s", text.c_str());
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(DbgLevelTest, EachShapePrintsItsWholeLineForEveryKind)
{
    const std::string longText(600, 'x');  // past the text kept on the stack
    struct Case {
        DbgPrefix prefix;
        DbgEnd end;
        std::string text;
        std::string line;
    };
    // TagFuncUntagged adds its prefix to "text" but leaves "<T>text" alone, since that already
    // starts with the tag. Newline adds an end even after "text\n", giving two, while
    // EnsureNewline adds one only where the text has none: "text\n\r" stays as it is and the empty
    // text becomes "\n".
    const Case cases[] = {
        {DbgPrefix::None, DbgEnd::None, "text", "text"},
        {DbgPrefix::Tag, DbgEnd::None, "text", "<T>text"},
        {DbgPrefix::TagFunc, DbgEnd::None, "text", "<T>[fn,42]:text"},
        {DbgPrefix::TagFuncColon, DbgEnd::None, "text", "<T>[fn:42]:text"},
        {DbgPrefix::TagFuncColonSp, DbgEnd::None, "text", "<T>[fn:42] text"},
        {DbgPrefix::FuncTag, DbgEnd::None, "text", "[fn,42]:<T>text"},
        {DbgPrefix::TagFuncUntagged, DbgEnd::None, "text", "<T>[fn,42]:text"},
        {DbgPrefix::TagFuncUntagged, DbgEnd::None, "<T>text", "<T>text"},
        {DbgPrefix::None, DbgEnd::Newline, "text", "text\n"},
        {DbgPrefix::None, DbgEnd::Newline, "text\n", "text\n\n"},
        {DbgPrefix::None, DbgEnd::NewlineCrLf, "text", "text\n\r\n"},
        {DbgPrefix::None, DbgEnd::EnsureNewline, "text", "text\n"},
        {DbgPrefix::None, DbgEnd::EnsureNewline, "text\n", "text\n"},
        {DbgPrefix::None, DbgEnd::EnsureNewline, "text\n\r", "text\n\r"},
        {DbgPrefix::None, DbgEnd::EnsureNewline, "", "\n"},
        // The pairs the modules declare.
        {DbgPrefix::TagFunc, DbgEnd::Newline, "text", "<T>[fn,42]:text\n"},
        {DbgPrefix::FuncTag, DbgEnd::NewlineCrLf, "text", "[fn,42]:<T>text\n\r\n"},
        {DbgPrefix::TagFuncUntagged, DbgEnd::EnsureNewline, "text", "<T>[fn,42]:text\n"},
        {DbgPrefix::TagFuncUntagged, DbgEnd::EnsureNewline, "<T>text\n", "<T>text\n"},
        {DbgPrefix::TagFunc, DbgEnd::Newline, longText, "<T>[fn,42]:" + longText + "\n"},
    };
    for (const Case& c : cases) {
        const DbgModule open{"<T>", "", DBG_LAYER_APP, DBG_LEVEL_ALL, {c.prefix, c.end}};
        // The kind decides whether a line is let through, not how it looks, so the same expected
        // line serves all three.
        for (const uint16_t kind : {DBG_LEVEL_ERROR, DBG_LEVEL_API, DBG_LEVEL_INFO}) {
            EXPECT_EQ(c.line, printed(open, kind, c.text)) << c.text << " kind " << kind;
        }
        // A kind the level holds back must print nothing at all, not even a bare prefix or end.
        const DbgModule errorsOnly{"<T>", "", DBG_LAYER_APP, DBG_LEVEL_ERROR, {c.prefix, c.end}};
        EXPECT_EQ("", printed(errorsOnly, DBG_LEVEL_INFO, c.text)) << c.text;
    }
}

// Set by failingStep and read by the test after the call, so the expected line number follows
// edits to the file.
int gTryLine = 0;

int32_t failingStep(const DbgModule& mod)
{
    // The macro must stay on the very next line, because its own line number is what gets printed.
    gTryLine = __LINE__ + 1;
    DBG_MOD_TRY(mod, 5);
    return 0;
}

TEST(DbgLevelTest, AFailedStartUpStepPrintsTheModulesTagFileLineAndReason)
{
    // The module's shape does not apply to the failure line: FuncTag would put the function first
    // and NewlineCrLf would end with "\n\r\n", yet the line starts with the tag and ends with
    // "\n\r".
    const DbgModule mod{"<T>", "t.cpp", DBG_LAYER_APP, DBG_LEVEL_ERROR, {DbgPrefix::FuncTag, DbgEnd::NewlineCrLf}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(5, failingStep(mod));
    std::fflush(stdout);
    EXPECT_EQ("<T> ERR: file = t.cpp, line = " + std::to_string(gTryLine) + ", reason = 5\n\r",
              testing::internal::GetCapturedStdout());
}

}  // namespace
