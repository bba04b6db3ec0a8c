// The output of a read-only command line: popen(3) on the board. Under a host root no shell is
// run: the one form the system reads, "cat PATH", reads PATH through the sysfs seam (the board
// simulator's node, or the file under the root).
#pragma once

#include <cstddef>
#include <sys/types.h>

// At most `len` bytes of the command's output into `buf` (not terminated); the count, or -1 with
// errno (ENOSYS for any other command on a host).
ssize_t sb_popen_read(const char* command, char* buf, size_t len);
