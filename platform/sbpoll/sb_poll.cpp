/*
 * Keeps the stop descriptor behind the caller's entries while waiting and takes it off again
 * before they are handled.
 */
#include "platform/sbpoll/sb_poll.h"

#include <cerrno>

namespace sb {

void pollUntilStopped(int stopFd, const std::function<void(std::vector<pollfd>&)>& watch,
                      const std::function<void(const std::vector<pollfd>&)>& handle)
{
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        watch(fds);
        // Last, so the caller's indices are its own.
        fds.push_back({stopFd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Any reported bit stops the loop, so a hang-up or error on the stop descriptor counts
        // too.
        if (fds.back().revents != 0) {
            return;
        }
        fds.pop_back();
        handle(fds);
    }
}

}  // namespace sb
