// What the fuzz targets share: one fresh root for the process, the check that ends the run when
// an invariant of what a parser accepted does not hold, and the shell lines the command client
// was given.
//
// A target is one LLVMFuzzerTestOneInput over a parser's own entry point. The same source builds
// twice: with libFuzzer (scripts/fuzz) and with replay_main.cpp, which runs a target's checked-in
// corpus as an ordinary test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// Ends the run (abort, so libFuzzer keeps the input) when `holds` is false.
void check(bool holds, const char* what, const char* file, int line);
#define FUZZ_CHECK(cond) ::fuzz::check(static_cast<bool>(cond), #cond, __FILE__, __LINE__)

// The process's root, made on the first call (a sandbox that goes at exit): every fixed path of
// the system lands in it. (Standard output goes to /dev/null from the start unless
// SOUNDBAR_FUZZ_LOG is set, as the parsers log every step.)
const std::string& root();
// Writes `bytes` to the system path (directories made as needed).
void writeFile(std::string_view systemPath, const uint8_t* bytes, size_t size);
void writeFile(std::string_view systemPath, std::string_view text);
void removeFile(std::string_view systemPath);
std::string readFile(std::string_view systemPath);

// The shell lines the command client ran since the last call (the log is emptied).
std::vector<std::string> takeShellLines();
// True when every word of the line (split at single blanks) is plain: the command's own words of
// plain characters, and every word from outside in single quotes around a plain name or path (as
// shell_word.h checks it; only the command's "/*" may follow the quotes), so nothing the shell
// would expand, split, redirect or chain.
bool plainShellLine(const std::string& line);

}  // namespace fuzz
