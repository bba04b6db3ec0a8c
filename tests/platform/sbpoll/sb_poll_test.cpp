// The servers' poll loop on pipes: what it hands on each round, and that a stop ends it at once.
#include "platform/sbpoll/sb_poll.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

// Runs sb::pollUntilStopped on two nonblocking pipes, one as the stop descriptor and one as
// watched data. In a round the first callback fills a descriptor list and the second gets that
// list back after the poll, so the tests count rounds and collect bytes in captured locals. A byte
// put into the stop pipe ends the loop.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    int in() const { return fds[0]; }
    void put(const std::string& text) const
    {
        EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
};

TEST(PollUntilStopped, HandsOnWhatIsReadableUntilStopped)
{
    Pipe stop;
    Pipe data;
    data.put("abc");
    std::string got;
    int rounds = 0;
    sb::pollUntilStopped(
        stop.in(),
        [&](std::vector<pollfd>& fds) {
            fds.push_back({data.in(), POLLIN, 0});
        },
        [&](const std::vector<pollfd>& fds) {
            ++rounds;
            ASSERT_EQ(fds.size(), 1u);  // the caller's own list, without the stop descriptor
            ASSERT_NE(fds[0].revents & POLLIN, 0);
            char c = 0;
            // Taking one byte a round leaves the rest in the pipe, so POLLIN comes up again: "abc"
            // needs three rounds, and the third asks for the stop.
            ASSERT_EQ(read(fds[0].fd, &c, 1), 1);
            got += c;
            if (got.size() == 3) {
                stop.put("x");
            }
        });
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(rounds, 3);
}

TEST(PollUntilStopped, AStopWinsOverWhatElseIsReadable)
{
    Pipe stop;
    Pipe data;
    data.put("a");
    stop.put("x");
    int watched = 0;
    int handled = 0;
    sb::pollUntilStopped(
        stop.in(),
        [&](std::vector<pollfd>& fds) {
            ++watched;
            fds.push_back({data.in(), POLLIN, 0});
        },
        [&](const std::vector<pollfd>&) { ++handled; });
    // The list is filled once, before the poll that finds both pipes readable; the stop then keeps
    // the handler from being called.
    EXPECT_EQ(watched, 1);
    EXPECT_EQ(handled, 0);
}

}  // namespace
