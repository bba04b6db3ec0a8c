#include "tests/fuzz/fuzz_support.h"

#include "common/shell_word/shell_word.h"
#include "platform/quorid/quorid.h"
#include "tests/support/sandbox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fuzz {

namespace {

// The parsers log every step on standard output: at fuzzing speed that is most of the time spent.
const bool gQuiet = [] {
    if (std::getenv("SOUNDBAR_FUZZ_LOG") == nullptr) {
        std::fflush(stdout);
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }
    return false;
}();

}  // namespace

void check(bool holds, const char* what, const char* file, int line)
{
    if (holds) {
        return;
    }
    std::fprintf(stderr, "fuzz invariant broken at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

const std::string& root()
{
    static const std::unique_ptr<sbtest::Sandbox> sandbox = std::make_unique<sbtest::Sandbox>();
    return sandbox->dir();
}

void writeFile(std::string_view systemPath, const uint8_t* bytes, size_t size)
{
    const std::filesystem::path p = root() + std::string(systemPath);
    std::filesystem::create_directories(p.parent_path());
    // A new file rather than a truncated one: ext4 flushes a file truncated to nothing at its close.
    std::error_code ec;
    std::filesystem::remove(p, ec);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes),
                                                               static_cast<std::streamsize>(size));
}

void writeFile(std::string_view systemPath, std::string_view text)
{
    writeFile(systemPath, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void removeFile(std::string_view systemPath)
{
    std::error_code ec;
    std::filesystem::remove(root() + std::string(systemPath), ec);
}

std::string readFile(std::string_view systemPath)
{
    std::ifstream in(root() + std::string(systemPath), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> takeShellLines()
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(QUORID_LOG_PATH));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    removeFile(QUORID_LOG_PATH);
    return lines;
}

namespace {

// The command's own characters: its name, options, modes and numbers, fixed paths.
bool ownWord(std::string_view text)
{
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '=';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// One word: the command's own characters, or a quoted plain name or path, which only the
// command's "/*" (everything inside that folder) may follow.
bool plainWord(std::string_view word)
{
    if (word.empty() || word.front() != '\'') {
        return !word.empty() && ownWord(word);
    }
    const size_t close = word.find('\'', 1);
    if (close == std::string_view::npos) {
        return false;
    }
    const std::string_view inner = word.substr(1, close - 1);
    const std::string_view rest = word.substr(close + 1);
    return shellWordIsPlain(inner, !inner.empty() && inner.front() == '/' ? ShellWord::Path : ShellWord::Name) &&
           (rest.empty() || rest == "/*");
}

}  // namespace

bool plainShellLine(const std::string& line)
{
    if (line.empty() || line.front() == ' ' || line.back() == ' ' || line.find("  ") != std::string::npos) {
        return false;
    }
    size_t from = 0;
    while (from <= line.size()) {
        const size_t blank = std::min(line.find(' ', from), line.size());
        if (!plainWord(std::string_view(line.data() + from, blank - from))) {
            return false;
        }
        from = blank + 1;
    }
    return true;
}

}  // namespace fuzz
