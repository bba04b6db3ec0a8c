/*
 * Serves the board's devices to client programs over a Unix socket, in one poll loop on one
 * thread. Bytes from a client collect in its input buffer until a frame is whole; the frame is
 * then passed to a model, an opened device, a pseudo-terminal or a control command, and the reply
 * is queued on the client's output. Clients are known by an id that is not used twice, so answers
 * and events can come later and simply fail once the client is gone. A failing client is only
 * marked closing, and its descriptor is closed at the end of the poll round.
 */
#include "platform/sbsim/sim_server_priv.h"

#include "platform/sbpoll/sb_poll.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <sstream>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sbsim {
namespace {

constexpr size_t kMaxPathLength = 4096;
constexpr const char* kSerialPorts[] = {"/dev/ttyS0", "/dev/ttyS2", "/dev/ttyKV0"};

Words splitWords(const std::string& line)
{
    Words words;
    std::istringstream in(line);
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// Empty fields are kept, and an empty payload gives one empty field, so the result has a first
// element in every case; serve relies on that when it looks up a call by fields[0].
Words splitLines(const Bytes& payload)
{
    Words fields;
    std::string field;
    for (uint8_t c : payload) {
        if (c == '\n') {
            fields.push_back(field);
            field.clear();
        } else {
            field += static_cast<char>(c);
        }
    }
    fields.push_back(field);
    return fields;
}

Result textResult(bool ok, const std::string& text)
{
    // A refusal still carries its text as data, which sbsimctl prints to standard error.
    Result r = ok ? Result::ok() : Result::fail(EINVAL);
    r.data.assign(text.begin(), text.end());
    return r;
}

}  // namespace

Server::Server(const std::string& root, const std::string& cecDevice) : board_(root), ptys_(board_)
{
    board_.cecDevice = cecDevice;
    board_.answerLater = [this] {
        answerHeld_ = true;
        // The id is copied now because serving_ changes with the next request, while the answer
        // may come much later. If the client has gone by then, queue finds no entry and the answer
        // returns false. The function also holds this server, so it must not be called after the
        // server is destroyed.
        const uint64_t id = serving_;
        return Board::Answer([this, id](const Result& r) {
            return queue(id, sbwire::Type::Reply, sbwire::encodeReply({r.result, r.error, r.data}));
        });
    };
    // mkdir makes one level at a time, so /dev stands before /dev/input and the root itself must
    // exist. The result is ignored, which lets directories from an earlier run pass.
    for (const char* dir : {"/sim", "/dev", "/dev/input", "/proc"}) {
        mkdir(board_.path(dir).c_str(), 0755);
    }
    models_.push_back(makeUevent(board_));  // first: the others raise events from their start on
    models_.push_back(makeHdmitx(board_));
    models_.push_back(makeDisplay(board_));
    models_.push_back(makeInput(board_));
    models_.push_back(makeWavrel(board_));
    models_.push_back(makeI2c(board_));
    models_.push_back(makeHdmiChipControl(board_));
    models_.push_back(makeSysfs(board_));
    models_.push_back(makeMtd(board_));
    models_.push_back(makeActl(board_));
    models_.push_back(makeUsb(board_));
    models_.push_back(makeMount(board_));
    models_.push_back(makeNet(board_));
    models_.push_back(makeAudio(board_));
    for (const char* port : kSerialPorts) {
        if (!ptys_.create(port)) {
            // A missing port is reported but does not stop the start; the other devices still
            // work.
            std::fprintf(stderr, "sbsim: no pseudo-terminal for %s\n", port);
        }
    }
}

Server::~Server()
{
    for (auto& [id, c] : clients_) {
        ::close(c.fd);
    }
    // The socket file is removed only if this server got as far as making its own socket. After a
    // refusal because another simulator serves the root, the file belongs to that one.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(sbwire::socketPath(board_.root()).c_str());
    }
    ptys_.removeLinks();
}

bool Server::listen()
{
    const std::string path = sbwire::socketPath(board_.root());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its closing NUL: with the 108 bytes that Linux gives sun_path, 107
    // characters fit.
    if (path.size() >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "sbsim: socket path too long: %s\n", path.c_str());
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    sbwire::Connection probe;
    // A socket file outlives a process that was killed, so its presence proves nothing; only a
    // connection that succeeds shows a running simulator. A leftover file is then unlinked, since
    // bind would fail on an existing name.
    if (probe.connect(board_.root())) {
        std::fprintf(stderr, "sbsim: a simulator already serves %s\n", board_.root().c_str());
        return false;
    }
    ::unlink(path.c_str());
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        std::fprintf(stderr, "sbsim: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void Server::run(int stopFd)
{
    std::vector<uint64_t> ids;
    size_t ptyFrom = 0;
    size_t watchFrom = 0;
    // The poll list has a fixed order that the handler below counts on: the listener at 0, clients
    // from 1 in the order of `ids`, then pseudo-terminals, then watches. With two clients and
    // three ports, ptyFrom is 3 and watchFrom is 6. The list must be empty on entry for these
    // positions to hold.
    const auto watch = [&](std::vector<pollfd>& fds) {
        fds.push_back({listenFd_, POLLIN, 0});
        ids.clear();
        for (const auto& [id, c] : clients_) {
            // POLLOUT is asked for only while output waits; an idle socket is nearly always
            // writable and would keep poll from sleeping.
            fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
            ids.push_back(id);
        }
        ptyFrom = fds.size();
        ptys_.addPollFds(fds);
        watchFrom = fds.size();
        for (const auto& [fd, onReadable] : board_.watches) {
            fds.push_back({fd, POLLIN | POLLPRI, 0});
        }
    };
    const auto handle = [&](const std::vector<pollfd>& fds) {
        if ((fds[0].revents & POLLIN) != 0) {
            // A client accepted here is not in `ids` yet, so the pairing of ids with list
            // positions stays right for this round.
            accept();
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            auto it = clients_.find(ids[i]);
            if (fds[1 + i].revents == 0 || it == clients_.end()) {
                continue;
            }
            if ((fds[1 + i].revents & POLLOUT) != 0) {
                flush(it->second);
            }
            // Hang-ups and errors go to receive as well, where recv returns 0 or an error and the
            // client is marked closing.
            if ((fds[1 + i].revents & ~POLLOUT) != 0) {
                receive(ids[i]);
            }
        }
        for (size_t i = ptyFrom; i < watchFrom; ++i) {
            if ((fds[i].revents & POLLIN) != 0) {
                ptys_.onReadable(fds[i].fd);
            }
        }
        for (size_t i = watchFrom; i < fds.size(); ++i) {
            // Looked up again because a handler that ran earlier in this round may have removed
            // the watch.
            auto watched = board_.watches.find(fds[i].fd);
            if (fds[i].revents != 0 && watched != board_.watches.end()) {
                watched->second();
            }
        }
        // Closing waits until here so that a descriptor number in the polled list cannot be given
        // to a new connection while events of the old one are still being handled.
        dropClosing();
    };
    sb::pollUntilStopped(stopFd, watch, handle);
}

void Server::accept()
{
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        // Ids only count up, unlike descriptor numbers, which the system reuses; a late answer
        // therefore cannot reach the wrong client. One connection is accepted a round, and others
        // stay pending on the listener for the next.
        clients_[nextId_++].fd = fd;
    }
}

void Server::dropClosing()
{
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (it->second.closing) {
            ::close(it->second.fd);
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
}

// Reads what the client sent and serves each whole frame in it. It works by id and looks the
// client up again after each served frame, since serving runs model code and may mark this client
// closing. Leftover bytes of an unfinished frame stay in the client's buffer for the next call.
void Server::receive(uint64_t id)
{
    // A client that floods is read in slices, so the others get their turn in between.
    constexpr size_t kSlice = 256 * 1024;
    uint8_t buf[16384];
    for (size_t got = 0; got < kSlice;) {
        auto it = clients_.find(id);
        if (it == clients_.end() || it->second.closing) {
            return;
        }
        Client& c = it->second;
        const ssize_t n = ::recv(c.fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (n <= 0) {
            c.closing = true;
            return;
        }
        got += static_cast<size_t>(n);
        c.in.insert(c.in.end(), buf, buf + n);
        size_t at = 0;
        while (c.in.size() - at >= sbwire::kHeaderSize) {
            const uint32_t len = sbwire::getU32(c.in.data() + at + 4);
            // Checked before the payload is waited for; otherwise a huge length would let the
            // buffer grow towards it.
            if (len > sbwire::kMaxPayload) {
                c.closing = true;
                return;
            }
            // The frame is not whole yet: with the header and 3 of 5 payload bytes there, nothing
            // is consumed and parsing starts again at this header after the next recv.
            if (c.in.size() - at - sbwire::kHeaderSize < len) {
                break;
            }
            sbwire::Frame f;
            f.type = static_cast<sbwire::Type>(sbwire::getU32(c.in.data() + at));
            const auto body = c.in.begin() + static_cast<std::ptrdiff_t>(at + sbwire::kHeaderSize);
            // The frame gets its own copy of the payload, so it does not depend on the client's
            // buffer while it is served.
            f.payload.assign(body, body + len);
            at += sbwire::kHeaderSize + len;
            // False means a frame type that serve does not know. There is no reply for it, and the
            // connection ends; a request that merely fails gets a normal reply.
            if (!serve(id, f)) {
                clients_[id].closing = true;
                return;
            }
            // Serving may have added or dropped clients: find this one again.
            it = clients_.find(id);
            if (it == clients_.end() || it->second.closing) {
                return;
            }
        }
        Client& same = it->second;
        // Served frames are erased together after the loop, because erasing each one would move
        // the rest of the buffer every time.
        same.in.erase(same.in.begin(), same.in.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// Appends a frame behind those already waiting, so the client receives them in order, and tries to
// send at once instead of waiting for the next poll round. False means that the frame was not
// accepted or that the client is now closing.
bool Server::queue(uint64_t id, sbwire::Type type, const Bytes& payload, int fdToPass)
{
    // A client that never reads is dropped once a little more than the largest reply waits for it.
    constexpr size_t kMaxQueued = 2 * static_cast<size_t>(sbwire::kMaxPayload);
    auto it = clients_.find(id);
    if (it == clients_.end() || it->second.closing || payload.size() > sbwire::kMaxPayload) {
        return false;
    }
    Client& c = it->second;
    Outgoing frame;
    sbwire::putU32(frame.bytes, static_cast<uint32_t>(type));
    sbwire::putU32(frame.bytes, static_cast<uint32_t>(payload.size()));
    sbwire::putBytes(frame.bytes, payload.data(), payload.size());
    frame.fdToPass = fdToPass;
    c.queued += frame.bytes.size();
    c.out.push_back(std::move(frame));
    flush(c);
    // Tested after the flush, so bytes the socket has already taken do not count against the
    // limit.
    if (c.queued > kMaxQueued) {
        c.closing = true;
    }
    return !c.closing;
}

// Sends waiting frames until the queue is empty or the socket is full. `sent` marks the place in
// the front frame: if 60 of 100 bytes go out, the next call offers the last 40, and `queued` has
// dropped by 60.
void Server::flush(Client& c)
{
    while (!c.out.empty() && !c.closing) {
        Outgoing& o = c.out.front();
        iovec iov{o.bytes.data() + o.sent, o.bytes.size() - o.sent};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // A descriptor travels as ancillary data beside the frame's bytes. The receiver gets its
        // own duplicate, so the master stays open here.
        if (o.fdToPass >= 0) {
            msg.msg_control = control;
            msg.msg_controllen = sizeof(control);
            cmsghdr* cm = CMSG_FIRSTHDR(&msg);
            cm->cmsg_level = SOL_SOCKET;
            cm->cmsg_type = SCM_RIGHTS;
            cm->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(cm), &o.fdToPass, sizeof(int));
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        const ssize_t n = ::sendmsg(c.fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The rest stays queued; the loop then polls this client for POLLOUT and comes back
            // here.
            return;
        }
        if (n <= 0) {
            c.closing = true;
            return;
        }
        // The descriptor went with the first bytes that were sent. Were it kept, the rest of a
        // partly sent frame would pass a second copy.
        o.fdToPass = -1;
        o.sent += static_cast<size_t>(n);
        c.queued -= static_cast<size_t>(n);
        if (o.sent == o.bytes.size()) {
            c.out.pop_front();
        }
    }
}

Pusher Server::pusherFor(uint64_t id)
{
    // Holds the id and not the client, so a model can keep the function after the request; it
    // returns false once the client is gone.
    return [this, id](const Bytes& payload) { return queue(id, sbwire::Type::Event, payload); };
}

bool Server::serve(uint64_t id, const sbwire::Frame& f)
{
    Client& c = clients_[id];
    const Pusher push = pusherFor(id);
    // Both fields must be set before any model runs, because answerLater reads the id and raises
    // the flag during the call.
    serving_ = id;
    answerHeld_ = false;
    Result r;
    int fdToPass = -1;
    switch (f.type) {
    case sbwire::Type::Open:
        r = open(c, f.payload, push);
        break;
    case sbwire::Type::Read:
    case sbwire::Type::Write:
    case sbwire::Type::Ioctl:
    case sbwire::Type::Lseek:
        r = onDevice(c, f);
        break;
    case sbwire::Type::Control:
        r = control(std::string(f.payload.begin(), f.payload.end()), push);
        break;
    case sbwire::Type::UeventSubscribe:
        board_.subscribeUevents(push);
        r = Result::ok();
        break;
    case sbwire::Type::Actl:
        r = board_.actlRequest(splitLines(f.payload), push);
        break;
    case sbwire::Type::Call: {
        const Words fields = splitLines(f.payload);
        auto it = board_.calls.find(fields[0]);
        // The handler receives all the fields, its own name first; a name without a handler fails
        // as a system call the kernel lacks.
        r = it == board_.calls.end() ? Result::fail(ENOSYS) : it->second(fields);
        break;
    }
    case sbwire::Type::TakePty:
        // The port counts as taken from here on, before the reply has been sent. An unknown port
        // and one already taken give the same ENOENT.
        fdToPass = ptys_.take(std::string(f.payload.begin(), f.payload.end()));
        r = fdToPass >= 0 ? Result::ok() : Result::fail(ENOENT);
        break;
    default:
        return false;
    }
    // The model asked to answer later, so its result is dropped now; replying here too would give
    // the client two replies to one request.
    if (answerHeld_) {
        return true;
    }
    queue(id, sbwire::Type::Reply, sbwire::encodeReply({r.result, r.error, r.data}), fdToPass);
    return true;
}

Result Server::open(Client& c, const Bytes& payload, const Pusher& push)
{
    // A connection holds one device at most; a second open on it fails and leaves the first in
    // place.
    if (c.dev) {
        return Result::fail(EBUSY);
    }
    // The payload is four bytes of flags and then the path without a terminator, so 5 bytes is the
    // least, for a path of one character, and 4100 the most.
    if (payload.size() < 5 || payload.size() > 4 + kMaxPathLength) {
        return Result::fail(EINVAL);
    }
    const int flags = static_cast<int>(sbwire::getU32(payload.data()));
    const std::string path(payload.begin() + 4, payload.end());
    // An embedded NUL would make C functions see a shorter path than the string comparisons do.
    if (path.find('\0') != std::string::npos) {
        return Result::fail(EINVAL);
    }
    // Models are asked in the order they were made, and the first to return a handle or an error
    // decides. Error 0 without a handle means the path is not that model's, so the search goes on;
    // if none claims it, the result is ENOENT.
    for (auto& model : models_) {
        int error = 0;
        auto dev = model->open(path, flags, push, error);
        if (dev) {
            const bool input = dev->isInput();
            c.dev = std::move(dev);
            // The single data byte tells the client whether it opened an input device.
            return Result::ok(0, Bytes{static_cast<uint8_t>(input ? 1 : 0)});
        }
        if (error != 0) {
            return Result::fail(error);
        }
    }
    return Result::fail(ENOENT);
}

Result Server::onDevice(Client& c, const sbwire::Frame& f)
{
    if (!c.dev) {
        return Result::fail(EBADF);
    }
    const Bytes& p = f.payload;
    switch (f.type) {
    case sbwire::Type::Read:
        return p.size() == 4 ? c.dev->read(sbwire::getU32(p.data())) : Result::fail(EINVAL);
    case sbwire::Type::Write:
        return c.dev->write(p);
    case sbwire::Type::Lseek:
        // Eight bytes of offset and four of whence, so any other size is malformed.
        return p.size() == 12 ? c.dev->lseek(static_cast<int64_t>(sbwire::getU64(p.data())),
                                             static_cast<int>(sbwire::getU32(p.data() + 8)))
                              : Result::fail(EINVAL);
    case sbwire::Type::Ioctl: {
        // The fixed part is the request (4 bytes), the argument kind (4) and the value (8); what
        // follows is the argument's memory and may be empty.
        if (p.size() < 16) {
            return Result::fail(EINVAL);
        }
        const auto kind = static_cast<sbwire::IoctlArg>(sbwire::getU32(p.data() + 4));
        // The kind was cast from a number the client sent, so it is checked here before a device
        // sees a value outside the enumeration.
        if (kind != sbwire::IoctlArg::Value && kind != sbwire::IoctlArg::Pointer && kind != sbwire::IoctlArg::I2cRdwr) {
            return Result::fail(EINVAL);
        }
        return c.dev->ioctl(sbwire::getU32(p.data()), kind, sbwire::getU64(p.data() + 8),
                            Bytes(p.begin() + 16, p.end()));
    }
    default:
        return Result::fail(EINVAL);
    }
}

Result Server::serialWrite(const Words& w)
{
    // The pause sleeps on the thread that serves everyone, so this bound is also the longest time
    // one such command can hold up the other clients.
    constexpr int64_t kMaxPauseMs = 10000;
    const char* usage = "usage: serial write PORT HEX... [pause-after N MS]\n";
    if (w.size() < 4 || w[1] != "write") {
        return textResult(false, usage);
    }
    size_t end = w.size();
    int64_t splitAt = -1;
    int64_t pauseMs = 0;
    // Seven words are the shortest form with a pause: two command words, the port, one byte and
    // the three pause words. For "serial write /dev/ttyS2 01 02 03 pause-after 1 50", `end` is 6,
    // 01 goes out first, and 02 03 follow after 50 ms.
    if (w.size() >= 7 && w[w.size() - 3] == "pause-after") {
        if (!parseNumber(w[w.size() - 2], splitAt) || !parseNumber(w[w.size() - 1], pauseMs) || splitAt < 0 ||
            pauseMs < 0 || pauseMs > kMaxPauseMs) {
            return textResult(false, usage);
        }
        end = w.size() - 3;
    }
    Bytes bytes;
    if (!parseHexBytes(Words(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(end)), 3, bytes) || bytes.empty() ||
        splitAt > static_cast<int64_t>(bytes.size())) {
        return textResult(false, usage);
    }
    // The starting value -1 is still there when no pause was given, since a negative count is
    // refused above.
    if (splitAt < 0) {
        return ptys_.write(w[2], bytes) ? textResult(true, "")
                                        : textResult(false, "no serial port " + w[2] + " to write\n");
    }
    const Bytes first(bytes.begin(), bytes.begin() + splitAt);
    const Bytes rest(bytes.begin() + splitAt, bytes.end());
    if (!first.empty() && !ptys_.write(w[2], first)) {
        return textResult(false, "no serial port " + w[2] + " to write\n");
    }
    // The simulator waits with the line as a module pausing between bursts would.
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    if (!rest.empty() && !ptys_.write(w[2], rest)) {
        return textResult(false, "no serial port " + w[2] + " to write\n");
    }
    return textResult(true, "");
}

Result Server::control(const std::string& line, const Pusher& push)
{
    const Words w = splitWords(line);
    // An empty line gets the help text as well. The words "help" and "serial" are matched before
    // the models, so a model of that name would not be reached.
    if (w.empty() || w[0] == "help") {
        std::string text =
            "Commands (one per call; numbers are decimal or 0x-hex):\n"
            "help                            this text\n"
            "log FACILITY                    a log: hdmitx cec display input i2c sysfs mtd actl uevent serial\n"
            "                                mount usb audio\n"
            "serial write PORT HEX... [pause-after N MS]  send bytes to the soundbar on a serial port, as\n"
            "                                its module would: one write, or N bytes, a pause of MS ms, the rest\n";
        for (const auto& m : models_) {
            text += m->usage();
        }
        return textResult(true, text);
    }
    if (w[0] == "serial") {
        return serialWrite(w);
    }
    // Any other number of words falls through to the models, and ends as an unknown command if
    // none has that name.
    if (w[0] == "log" && w.size() == 2) {
        return textResult(true, board_.logText(w[1]));
    }
    for (const auto& m : models_) {
        if (w[0] == m->name()) {
            std::string out;
            // The model may keep `push` and send events after this reply, which is what sbsimctl
            // waits for after "display watch".
            const bool ok = m->control(w, push, out);
            return textResult(ok, out);
        }
    }
    return textResult(false, "unknown command \"" + w[0] + "\"; \"help\" lists them\n");
}

}  // namespace sbsim
