// Words from outside the program (device and partition names, uevent fields, file names, mount
// and package paths) that go into a command line for the shell-command client. Each is checked
// against a plain character set and quoted here, and only here: a word outside the set is refused
// and its line is never run.
//
// Plain: letters, digits, '.', '_' and '-'; a path adds '/'. A name, and each part of a path
// between its slashes, never starts with '-' (read as an option) or '.' ("..", hidden files).
// Nothing the shell reads (blanks, quotes, ';', '|', '&', '$', '`', '*', '<', '>', newlines,
// backslashes, bytes above 127) is plain, so the quoted word is the word itself in single quotes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class ShellWord {
    Name,  // one file or device name: "sda1", "update.zip"
    Path,  // an absolute path: "/data/mnt/sda1"; empty parts ("//", a final '/') are allowed
};

// True when `word` may go into a command line as the given kind. Never true for an empty word.
bool shellWordIsPlain(std::string_view word, ShellWord kind);

// The word in single quotes, ready for a command line; none (std::nullopt) when it is not plain.
// Whatever it returns is either none or "'" + a plain word + "'".
std::optional<std::string> shellWordQuoted(std::string_view word, ShellWord kind);
