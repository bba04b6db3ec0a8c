/*
 * Serves in-memory files over loopback HTTP, with one acceptor thread and one thread for each
 * connection. The test's calls change the maps of files, statuses and faults under lock_; serve()
 * reads a request, takes its whole answer from those maps in one locked step, and then sends
 * without the lock. A byte in the wake pipe gets the acceptor out of its poll when the listening
 * socket changes or the server stops, while changed_ wakes threads waiting for a request, for the
 * acceptor to let go of a socket, or for the end. Connection threads notice stopping_ by looking
 * at it between short polls or sends.
 */
#include "tests/support/http_server/http_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sbtest {

namespace {

constexpr size_t kMaxHeader = 16384;
// Bounds how long a connection waits in one poll before it looks at stopping_ again, and so how
// long that poll can hold up the destructor.
constexpr int kPollMs = 50;
constexpr size_t kChunk = 16384;

bool sendAll(int fd, const char* data, size_t size)
{
    // send may take only part of the data, so the loop goes on from what is left. MSG_NOSIGNAL
    // turns a connection closed by the client into an error here, where SIGPIPE would end the test
    // process.
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

const char* reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

std::string trim(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') {
        ++i;
    }
    return s.substr(i);
}

}  // namespace

HttpServer::HttpServer()
{
    // The pipe must not block: acceptLoop drains it by reading until a read fails on the empty
    // pipe.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Listening starts before the thread does, so port() and url() are valid once the constructor
    // returns, and a failure throws with no thread running.
    listenOn(0);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpServer::~HttpServer()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    (void)!write(wake_[1], "x", 1);
    // The acceptor is joined first because only it adds to connections_; after that the vector no
    // longer changes and can be walked without the lock.
    acceptor_.join();
    for (auto& t : connections_) {
        t.join();
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
    close(wake_[0]);
    close(wake_[1]);
}

std::string HttpServer::url() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void HttpServer::listenOn(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("cannot listen on the loopback address");
    }
    // For port 0 the system has picked a port; reading it back lets refuse(false) listen on the
    // same one, so URLs given out earlier stay good.
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listenFd_ = fd;
}

void HttpServer::setFile(const std::string& path, std::string content)
{
    std::lock_guard<std::mutex> guard(lock_);
    files_[path] = std::move(content);
}

void HttpServer::setStatus(const std::string& path, int status)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (status == 0) {
        statuses_.erase(path);
    } else {
        statuses_[path] = status;
    }
}

void HttpServer::dropAt(const std::string& path, uint64_t offset, int times)
{
    std::lock_guard<std::mutex> guard(lock_);
    drops_[path] = Fault{times, offset, 0, {}};
}

void HttpServer::stallAt(const std::string& path, uint64_t offset, int times, std::optional<uint64_t> rangeStart)
{
    std::lock_guard<std::mutex> guard(lock_);
    stalls_[path] = Fault{times, offset, 0, rangeStart};
    // Clears an earlier release, or the new stall would end as soon as it was reached.
    stallReleased_ = false;
}

void HttpServer::corruptAt(const std::string& path, uint64_t offset, int times, std::optional<uint64_t> rangeStart)
{
    std::lock_guard<std::mutex> guard(lock_);
    corruptions_[path] = Fault{times, offset, 0, rangeStart};
}

void HttpServer::releaseStall()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stallReleased_ = true;
        // Connections already stalled hold their own copy of the fault and watch stallReleased_;
        // clearing the map only keeps later responses from stalling.
        stalls_.clear();
    }
    changed_.notify_all();
}

void HttpServer::setEndless(const std::string& path, bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    endless_[path] = on;
}

void HttpServer::announceLength(const std::string& path, int64_t length, int times)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The offset 0 matches the range 0 to 1 that serve() asks for, so a length applies whatever
    // range the response covers.
    lengths_[path] = Fault{times, 0, length, {}};
}

void HttpServer::refuse(bool on)
{
    // The acceptor thread polls the listening socket, so only it may close or reopen it.
    std::unique_lock<std::mutex> lock(lock_);
    if (on && listenFd_ >= 0) {
        const int fd = listenFd_;
        listenFd_ = -1;
        lock.unlock();
        (void)!write(wake_[1], "x", 1);
        // Wait for the acceptor to leave its poll on the socket before closing it.
        lock.lock();
        // The acceptor sets pollingFd_ anew at the start of each round. Closing the descriptor
        // while it was still polled could let its number be reused for another file under the
        // poll.
        changed_.wait(lock, [this, fd] { return pollingFd_ != fd || stopping_; });
        close(fd);
    } else if (!on && listenFd_ < 0) {
        // SO_REUSEADDR in listenOn lets the port be bound again while connections from before are
        // still in TIME_WAIT. The woken acceptor then picks up the new socket.
        listenOn(port_);
        lock.unlock();
        (void)!write(wake_[1], "x", 1);
    }
}

std::vector<HttpRequest> HttpServer::requests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

bool HttpServer::waitRequests(const std::function<bool(const std::vector<HttpRequest>&)>& done,
                              std::chrono::milliseconds deadline) const
{
    std::unique_lock<std::mutex> lock(lock_);
    // `done` runs with lock_ held, so it must judge by the list it is given and not call
    // requests() or another method that locks.
    return changed_.wait_for(lock, deadline, [&] { return done(requests_); });
}

void HttpServer::acceptLoop()
{
    for (;;) {
        int fd = -1;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) {
                return;
            }
            fd = listenFd_;
            // Set in the same locked step as the read of listenFd_, so refuse() can't see the old
            // socket as let go while this round is about to poll it.
            pollingFd_ = fd;
        }
        changed_.notify_all();
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
        // While refusing, fd is -1 and only the wake pipe is polled.
        poll(fds, fd >= 0 ? 2 : 1, -1);
        if (fds[0].revents & POLLIN) {
            char buf[16];
            while (read(wake_[0], buf, sizeof buf) > 0) {
            }
            // The state may have changed since fd was read, so the round starts over before the
            // socket is touched.
            continue;
        }
        if (fd >= 0 && (fds[1].revents & POLLIN)) {
            const int conn = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn >= 0) {
                std::lock_guard<std::mutex> guard(lock_);
                connections_.emplace_back([this, conn] { serve(conn); });
            }
        }
    }
}

// Uses up one count of the path's fault if the response covering bytes from `from` up to but not
// including `to` meets it; the caller holds lock_. With offset 100, a response for 100 to 500 is
// hit and one for 101 to 500 is not. With start 50 as well, a response from 0 is passed over and
// its count kept.
bool HttpServer::takeFault(std::map<std::string, Fault>& faults, const std::string& path, uint64_t from, uint64_t to,
                           Fault* out)
{
    auto it = faults.find(path);
    if (it == faults.end() || it->second.times <= 0 || it->second.offset < from || it->second.offset >= to ||
        (it->second.start && from < *it->second.start)) {
        return false;
    }
    --it->second.times;
    *out = it->second;
    return true;
}

void HttpServer::serve(int fd)
{
    std::string head;
    // Reads until the blank line that ends the headers, which may arrive in several pieces, or
    // until kMaxHeader is reached.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHeader) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) {
                close(fd);
                return;
            }
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0) {
            continue;
        }
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            close(fd);
            return;
        }
        head.append(buf, static_cast<size_t>(n));
    }

    HttpRequest req;
    size_t lineEnd = head.find("\r\n");
    req.line = head.substr(0, lineEnd);
    const size_t sp1 = req.line.find(' ');
    const size_t sp2 = req.line.find(' ', sp1 + 1);
    const std::string method = req.line.substr(0, sp1);
    req.path = sp1 == std::string::npos ? "" : req.line.substr(sp1 + 1, sp2 - sp1 - 1);
    for (size_t at = lineEnd + 2; at < head.size();) {
        const size_t end = head.find("\r\n", at);
        const std::string header = head.substr(at, end - at);
        if (header.empty() || end == std::string::npos) {
            break;
        }
        // Header names are case-insensitive in HTTP, so "Range:" and "range:" both count.
        if (strncasecmp(header.c_str(), "range:", 6) == 0) {
            req.range = trim(header.substr(6));
        }
        at = end + 2;
    }

    int status = 200;
    std::string body;
    uint64_t from = 0;
    uint64_t to = 0;
    uint64_t size = 0;
    Fault drop;
    Fault stall;
    Fault length;
    bool dropping = false;
    bool stalling = false;
    bool announcing = false;
    bool endless = false;
    size_t altered = std::string::npos;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Logged before anything is sent, so a client that has its response can count on the
        // request being in the log.
        requests_.push_back(req);
        auto st = statuses_.find(req.path);
        auto file = files_.find(req.path);
        auto forever = endless_.find(req.path);
        endless = forever != endless_.end() && forever->second && file != files_.end() && !file->second.empty();
        if (st != statuses_.end()) {
            status = st->second;
            body = "<html><body>error " + std::to_string(status) + "</body></html>\n";
        } else if (file == files_.end()) {
            status = 404;
            body = "<html><body>not found</body></html>\n";
        } else {
            // The body is a copy, so a setFile during the sending does not change a response under
            // way.
            body = file->second;
            size = body.size();
            to = size;
            unsigned long long first = 0;
            unsigned long long last = 0;
            if (!req.range.empty()) {
                const int fields = sscanf(req.range.c_str(), "bytes=%llu-%llu", &first, &last);
                if (fields >= 1 && first < size) {
                    from = first;
                    // `to` is one past the last byte. Of a 100-byte file, "bytes=10-19" gives 10
                    // to 20, "bytes=90-" has one field and gives 90 to 100, and "bytes=90-200" is
                    // cut to 100. "bytes=100-" starts past the end and gets 416.
                    to = (fields == 2 && last + 1 < size) ? last + 1 : size;
                    status = 206;
                } else {
                    status = 416;
                    body.clear();
                }
            }
            if (status != 416) {
                body = body.substr(from, to - from);
                // Faults are given in file offsets and matched against the part really sent. Error
                // pages and 416 answers don't come here, so they use up no counts.
                dropping = takeFault(drops_, req.path, from, to, &drop);
                stalling = takeFault(stalls_, req.path, from, to, &stall);
                announcing = takeFault(lengths_, req.path, 0, 1, &length);
                Fault corrupt;
                if (takeFault(corruptions_, req.path, from, to, &corrupt)) {
                    // Turns the file offset into one in the cut body: byte 120 of a response from
                    // 100 is body[20]. The XOR with a nonzero value makes the byte differ whatever
                    // it was.
                    altered = static_cast<size_t>(corrupt.offset - from);
                    body[altered] = static_cast<char>(body[altered] ^ 0x5a);
                }
            }
        }
    }
    changed_.notify_all();

    std::string headers = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
    // Without a Content-Length the client can tell the body's end only by the close, so the body
    // is sent again and again until a send fails or the server stops.
    if (endless) {
        headers += "Connection: close\r\n\r\n";
        bool ok = sendAll(fd, headers.data(), headers.size());
        while (ok) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (stopping_) {
                    break;
                }
            }
            ok = sendAll(fd, body.data(), body.size());
        }
        close(fd);
        return;
    }
    headers +=
        "Content-Length: " + std::to_string(announcing ? length.length : static_cast<int64_t>(body.size())) + "\r\n";
    if (status == 206) {
        headers += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to - 1) + "/" +
                   std::to_string(size) + "\r\n";
    } else if (status == 416) {
        headers += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
    }
    headers += "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n";
    // The headers announce the full length even when the body is to end early, so the client can
    // tell it is short. A drop at 120 in a response from 100 sends 20 bytes. When both faults were
    // taken, the drop sets the end.
    size_t bodyEnd = body.size();
    if (dropping) {
        bodyEnd = static_cast<size_t>(drop.offset - from);
    } else if (stalling) {
        bodyEnd = static_cast<size_t>(stall.offset - from);
    }
    bool ok = sendAll(fd, headers.data(), headers.size());
    size_t sent = 0;  // the body's bytes sent
    if (method != "HEAD") {
        while (ok && sent < bodyEnd) {
            const size_t n = std::min(kChunk, bodyEnd - sent);
            ok = sendAll(fd, body.data() + sent, n);
            sent += ok ? n : 0;
        }
    }
    // Gives the count back when the sending ended before the altered byte, as it also does for
    // HEAD, which sends no body. With altered at 20, sent must reach 21 to use it up. Without a
    // corruption altered is npos, and the first test fails.
    if (altered < body.size() && sent <= altered) {
        std::lock_guard<std::mutex> guard(lock_);
        ++corruptions_[req.path].times;
    }
    if (ok && stalling) {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (stopping_ || stallReleased_) {
                    break;
                }
            }
            // A readable socket means either more data, which is thrown away, or the client's
            // close, which recv reports as 0 or an error.
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, kPollMs) > 0) {
                char buf[256];
                if (recv(fd, buf, sizeof buf, 0) <= 0) {
                    break;  // the client gave up
                }
            }
        }
    }
    close(fd);
}

}  // namespace sbtest
