/*
 * Keeps the board context that the models share, and the number and hex helpers for control words.
 * Each log line goes both into a bounded tail in memory and onto a file under the root, and
 * reading prefers the file. Uevents are composed here, logged, and then handed to whatever
 * delivery function has been registered. The order matters there: the log shows an event even when
 * no delivery is set.
 */
#include "platform/sbsim/sim_board_priv.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace sbsim {

Board::Board(std::string root) : root_(std::move(root))
{
}

double Board::now()
{
    // The monotonic clock does not jump when the wall clock is set, so differences between log
    // stamps hold.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void Board::setNodePresent(const std::string& systemPath, bool present) const
{
    const std::string node = path(systemPath);
    if (!present) {
        unlink(node.c_str());
        return;
    }
    // Opened without O_TRUNC or O_EXCL, so laying out a node that exists already leaves it as it
    // is. Failures are silent here, as they are for removing an absent node.
    const int fd = ::open(node.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
    }
}

void Board::log(const std::string& facility, const std::string& line)
{
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%.6f ", now());
    const std::string entry = stamp + line + "\n";
    std::string& tail = logs_[facility];
    tail += entry;
    // Cut a quarter past the bound, back to it at a line's start, so that a run of hours stays
    // flat without moving the tail on every line.
    if (tail.size() > kLogTailBytes + kLogTailBytes / 4) {
        // With a bound of 262144 bytes the cut comes past 327680: at 327700 the search starts at
        // 65556 and at most 262143 bytes stay. Each entry ends in a newline, so one is found; a
        // single entry longer than the bound leaves the tail empty.
        const size_t cut = tail.find('\n', tail.size() - kLogTailBytes);
        tail.erase(0, cut == std::string::npos ? tail.size() : cut + 1);
    }
    // The file is opened anew for each line, so a log that was removed starts again with the next
    // entry.
    const std::string file = path("/sim/" + facility + ".log");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const ssize_t n = ::write(fd, entry.data(), entry.size());
        (void)n;
        ::close(fd);
    }
}

std::string Board::logTail(const std::string& facility) const
{
    auto it = logs_.find(facility);
    return it == logs_.end() ? std::string() : it->second;
}

std::string Board::logText(const std::string& facility) const
{
    const int fd = ::open(path("/sim/" + facility + ".log").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return logTail(facility);
    }
    std::string text;
    char buf[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof(buf))) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // A read error part way gives the tail instead of a piece of the file; a file that is merely
    // empty gives empty text.
    return n < 0 ? logTail(facility) : text;
}

void Board::raiseUevent(const std::string& action, const std::string& devpath, const Words& props)
{
    // Each string ends in a NUL, as in a kernel uevent datagram: "change@/devices/x",
    // "ACTION=change", "DEVPATH=/devices/x", then the properties. The log gets the same facts
    // separated by spaces, since NULs would spoil a text line.
    std::string text = action + "@" + devpath;
    text += '\0';
    for (const std::string& p : {"ACTION=" + action, "DEVPATH=" + devpath}) {
        text += p;
        text += '\0';
    }
    std::string shown = action + " " + devpath;
    for (const std::string& p : props) {
        text += p;
        text += '\0';
        shown += " " + p;
    }
    log("uevent", shown);
    // Calling an empty std::function throws, hence the test before delivery.
    if (deliverUevent) {
        deliverUevent(Bytes(text.begin(), text.end()));
    }
}

void Board::raiseRawUevent(const Bytes& datagram)
{
    log("uevent", "raw " + hexBytes(datagram.data(), datagram.size()));
    if (deliverUevent) {
        deliverUevent(datagram);
    }
}

void Board::raiseSwitch(const std::string& name, int state)
{
    raiseUevent("change", "/devices/virtual/switch/" + name,
                {"SUBSYSTEM=switch", "SWITCH_NAME=" + name, "SWITCH_STATE=" + std::to_string(state)});
}

bool parseNumber(const std::string& text, int64_t& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number. Base 0 takes "0x10" as 16 and "010" as octal 8; `value` is
    // untouched on failure.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        return false;
    }
    value = v;
    return true;
}

std::string hexBytes(const uint8_t* data, size_t len)
{
    std::string out;
    char b[4];
    for (size_t i = 0; i < len; ++i) {
        std::snprintf(b, sizeof(b), i == 0 ? "%02x" : " %02x", data[i]);
        out += b;
    }
    return out;
}

std::string hexDump(const uint8_t* data, size_t base, size_t len)
{
    constexpr size_t kLine = 16;
    std::string out;
    for (size_t at = 0; at < len; at += kLine) {
        char head[16];
        // A dump of 20 bytes with base 0x40 gives "00040: " with 16 bytes and "00050: " with the
        // last 4.
        std::snprintf(head, sizeof(head), "%05zx: ", base + at);
        out += head + hexBytes(data + at, std::min(kLine, len - at)) + "\n";
    }
    return out;
}

bool parseHexBytes(const Words& w, size_t from, Bytes& out)
{
    for (size_t i = from; i < w.size(); ++i) {
        int64_t v = 0;
        // Words are hex with or without the prefix: "10" and "0x10" both give 16, and "100" is
        // refused as above 0xFF. Bytes are appended to `out`, and those before a bad word stay
        // there on failure.
        if (!parseNumber(w[i].rfind("0x", 0) == 0 ? w[i] : "0x" + w[i], v) || v < 0 || v > 0xFF) {
            return false;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

}  // namespace sbsim
