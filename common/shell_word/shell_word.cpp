/*
 * Checks a word against a whitelist and only then wraps it in single quotes; the quote character
 * is not on the list, so nothing needs escaping.
 */
#include "common/shell_word/shell_word.h"

namespace {

constexpr bool plainChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// One name, or one part of a path between slashes.
bool plainPart(std::string_view part)
{
    // The empty test comes first because front() on an empty view is undefined.
    if (part.empty() || part.front() == '-' || part.front() == '.') {
        return false;
    }
    for (char c : part) {
        if (!plainChar(c)) {
            return false;
        }
    }
    return true;
}

bool plainPath(std::string_view path)
{
    if (path.empty() || path.front() != '/') {
        return false;
    }
    size_t start = 1;
    while (start < path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string_view::npos ? path.size() : slash;
        // Empty parts are skipped: "/data//sda1" checks "data" and "sda1", and "/" alone passes.
        if (end > start && !plainPart(path.substr(start, end - start))) {
            return false;
        }
        // After the last part end is path.size(), so start passes it and the loop stops.
        start = end + 1;
    }
    return true;
}

}  // namespace

bool shellWordIsPlain(std::string_view word, ShellWord kind)
{
    return kind == ShellWord::Path ? plainPath(word) : plainPart(word);
}

std::optional<std::string> shellWordQuoted(std::string_view word, ShellWord kind)
{
    if (!shellWordIsPlain(word, kind)) {
        return std::nullopt;
    }
    std::string quoted;
    quoted.reserve(word.size() + 2);
    quoted += '\'';
    quoted += word;
    quoted += '\'';
    return quoted;
}
