// Linked into a fuzz target whose code paces itself (the module links wait up to a tenth of a
// second after each frame they send, for the module's line; the device manager waits between
// its reads of a device that is still appearing): under libFuzzer a pause shorter than a second
// returns at once, so that the inputs run at fuzzing speed. Longer waits (libFuzzer's own among
// them) are kept.
#include <cerrno>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int nanosleep(const struct timespec* req, struct timespec* rem)
{
    if (req != nullptr && req->tv_sec == 0 && req->tv_nsec >= 0 && req->tv_nsec < 1000000000L) {
        return 0;
    }
    return static_cast<int>(syscall(SYS_nanosleep, req, rem));
}
