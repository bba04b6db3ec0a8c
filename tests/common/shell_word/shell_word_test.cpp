/*
 * Runs a table of words through the shell-word check in both of its modes, as a name and as a
 * path, and compares the answer with the row's two flags. The same word then goes through the
 * quoting call, which has to give a value for exactly the words the check accepts. An accepted
 * word comes back unchanged between single quotes.
 */
#include "common/shell_word/shell_word.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The word is a std::string, not a C string, because one row holds a NUL byte in its middle: built
// with an explicit length of 5, it keeps the ";1" after the NUL.
struct Case {
    std::string word;
    bool name;  // plain as a name
    bool path;  // plain as a path
};

TEST(ShellWordTest, PlainWordsPassAndEverythingTheShellReadsIsRefused)
{
    // No row is plain in both modes: a leading slash rules out a name, and its absence rules out a
    // path. Dots depend on position: "a..b" passes as a name, while "..", ".hidden" and a "." or
    // ".." component inside a path are refused.
    const Case cases[] = {
        {"sda1", true, false},
        {"mmcblk0p1", true, false},
        {"update_normal.zip", true, false},
        {"Image-2.V1", true, false},
        {"/data/mnt/sda1", false, true},
        {"/data/mnt/sdb1/", false, true},
        {"/data//mnt", false, true},
        {"/", false, true},
        {"", false, false},
        {"sdb1;reboot", false, false},
        {"/data/mnt/sdb1;reboot", false, false},
        {"sd$(reboot)3", false, false},
        {"/data/mnt/sd$(reboot)3", false, false},
        {"sd`id`6", false, false},
        {"sd|x7", false, false},
        {"sd x", false, false},
        {"/data/mnt/a b", false, false},
        {"sd'1", false, false},
        {"sd\"1", false, false},
        {"sd\\1", false, false},
        {"sd&1", false, false},
        {"sd>1", false, false},
        {"sd<1", false, false},
        {"sd*", false, false},
        {"sd?", false, false},
        {"sd~", false, false},
        {"sd\n1", false, false},
        {"sd\t1", false, false},
        {std::string("sd\0;1", 5), false, false},
        {"sd\xc3\xa9", false, false},
        {"-rf", false, false},            // an option, not a name
        {"/data/-rf", false, false},
        {".", false, false},
        {"..", false, false},
        {".hidden", false, false},
        {"/data/mnt/../etc", false, false},
        {"/data/./mnt", false, false},
        {"data/mnt/sda1", false, false},  // a path is absolute
        {"a/b", false, false},
        {"a..b", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shellWordIsPlain(c.word, ShellWord::Name), c.name) << c.word;
        EXPECT_EQ(shellWordIsPlain(c.word, ShellWord::Path), c.path) << c.word;
        const auto asName = shellWordQuoted(c.word, ShellWord::Name);
        const auto asPath = shellWordQuoted(c.word, ShellWord::Path);
        EXPECT_EQ(asName.has_value(), c.name) << c.word;
        EXPECT_EQ(asPath.has_value(), c.path) << c.word;
        // EXPECT_EQ above reports a wrong answer but lets the loop go on, so the optional is read
        // only when it holds a value.
        if (asName) {
            EXPECT_EQ(*asName, "'" + c.word + "'");
        }
        if (asPath) {
            EXPECT_EQ(*asPath, "'" + c.word + "'");
        }
    }
}

}  // namespace
