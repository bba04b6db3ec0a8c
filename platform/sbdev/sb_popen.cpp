/*
 * Chooses by sb::root() alone: with an empty root the line goes to popen, otherwise only "cat
 * PATH" is served, by sb_sysfs_read.
 */
#include "platform/sbdev/sb_popen.h"

#include "platform/sbdev/sb_sysfs.h"
#include "platform/sbroot/sb_root.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

ssize_t boardRead(const char* command, char* buf, size_t len)
{
    FILE* pipe = popen(command, "r");
    if (pipe == nullptr) {
        return -1;
    }
    const size_t n = fread(buf, 1, len, pipe);
    pclose(pipe);
    return static_cast<ssize_t>(n);
}

}  // namespace

ssize_t sb_popen_read(const char* command, char* buf, size_t len)
{
    if (command == nullptr || buf == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (sb::root().empty()) {
        return boardRead(command, buf, len);
    }
    constexpr std::string_view kCat = "cat ";
    const std::string_view line(command);
    // A bare "cat " is refused like any other command; what follows the prefix is one path, taken
    // as it stands with no splitting or unquoting.
    if (line.substr(0, kCat.size()) != kCat || line.size() == kCat.size()) {
        errno = ENOSYS;
        return -1;
    }
    const std::string path(line.substr(kCat.size()));
    return sb_sysfs_read(path.c_str(), buf, len);
}
