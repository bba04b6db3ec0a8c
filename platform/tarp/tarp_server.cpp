/*
 * Runs remote-call servers, each with one thread that polls a listening Unix socket and its
 * connections, cuts the received bytes into frames, and answers each frame with the registered
 * callback's result. A server is created, given a callback and then started, in that order, since
 * starting needs a callback and registering is refused once the thread exists. A global list owns
 * the servers, and the entry points look a pointer up there before using it. Destroying one takes
 * it off the list, wakes and joins its thread, and then closes its sockets.
 */
#include "platform/tarp/tarp_server.h"

#include "common/support/support.h"
#include "platform/sbpoll/sb_poll.h"
#include "platform/sbroot/sb_root.h"
#include "platform/tarp/tarp_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMaxConnections = 32;
constexpr size_t kReadChunk = 4096;

using Fd = sb::UniqueFd;

// One accepted client. pending always starts at a frame boundary between reads, since serveFrames
// removes whole frames only.
struct Connection {
    Fd fd;
    std::vector<uint8_t> pending;  // bytes of the frame being received
};

}  // namespace

struct tarps_server {
    std::string socketPath;
    Fd listenFd;
    // The read end of a pipe that the serving thread polls; stopAndClose writes a byte to the
    // other end to stop it.
    Fd wakeRead;
    Fd wakeWrite;
    tarps_callback_t callback = nullptr;
    uint32_t user = 0;
    std::thread thread;
    std::list<Connection> connections;  // touched by the serving thread only while it runs
};

namespace {

struct ServerState {
    std::mutex lock;
    std::list<std::unique_ptr<tarps_server>> servers;
};

ServerState& state()
{
    static ServerState s;
    return s;
}

// Compares addresses without dereferencing the pointer, so callers must test this before they read
// any field of the server.
bool owned(const tarps_server* server)
{
    ServerState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return std::any_of(s.servers.begin(), s.servers.end(), [&](const auto& p) { return p.get() == server; });
}

// A client that does not read its results is dropped.
bool sendResult(int fd, int32_t result)
{
    const auto bytes = tarp::encodeResult(result);
    return tarp::moveAll(bytes.size(),
                         [&](size_t at) { return send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL); });
}

// Serves every complete frame in the connection's buffer; false when the connection must close.
bool serveFrames(tarps_server& server, Connection& conn)
{
    // Offset of the first unserved byte. Frames are erased together after the loop, so the
    // remaining bytes are moved once rather than after each frame.
    size_t used = 0;
    while (conn.pending.size() - used >= tarp::kHeaderSize) {
        const auto header = tarp::decodeHeader(conn.pending.data() + used);
        if (!header) {
            return false;
        }
        const size_t frameLen = tarp::kHeaderSize + header->arg_len;
        // The header is here but its arguments are not all in yet. The bytes stay in pending and
        // the header is decoded again after the next read.
        if (conn.pending.size() - used < frameLen) {
            break;
        }
        // Points into pending, so the callback may use the arguments only until it returns. A
        // frame without arguments passes a null pointer.
        const uint8_t* args = header->arg_len > 0 ? conn.pending.data() + used + tarp::kHeaderSize : nullptr;
        // Runs on the serving thread, so a slow callback holds up every other connection of this
        // server.
        const int result = server.callback(header->func_id, args, header->arg_len, 0, server.user);
        if (!sendResult(conn.fd.get(), result)) {
            return false;
        }
        used += frameLen;
    }
    conn.pending.erase(conn.pending.begin(), conn.pending.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

// Does one recv of at most kReadChunk bytes, then serves what is complete. Returns false when the
// peer has closed, on a real socket error, or when serveFrames gives up; the caller then erases
// the connection.
bool readFrom(tarps_server& server, Connection& conn)
{
    uint8_t chunk[kReadChunk];
    const ssize_t n = recv(conn.fd.get(), chunk, sizeof(chunk), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        return false;
    }
    conn.pending.insert(conn.pending.end(), chunk, chunk + n);
    return serveFrames(server, conn);
}

void acceptOne(tarps_server& server)
{
    Fd fd(accept4(server.listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    // Above the limit the accepted socket is closed on return, so the client sees its connection
    // end instead of waiting in the backlog.
    if (fd.get() < 0 || server.connections.size() >= kMaxConnections) {
        return;
    }
    server.connections.push_back(Connection{std::move(fd), {}});
}

void serve(tarps_server& server)
{
    // Rebuilds the poll list with the listener at index 0 and the connections after it in list
    // order; handle relies on this layout.
    const auto watch = [&](std::vector<pollfd>& fds) {
        fds.push_back({server.listenFd.get(), POLLIN, 0});
        for (const auto& conn : server.connections) {
            fds.push_back({conn.fd.get(), POLLIN, 0});
        }
    };
    const auto handle = [&](const std::vector<pollfd>& fds) {
        size_t i = 1;
        // The index advances for erased connections as well, which keeps it in step with fds. With
        // three connections, erasing the second still pairs the third with fds[3].
        for (auto it = server.connections.begin(); it != server.connections.end(); ++i) {
            if (fds[i].revents != 0 && !readFrom(server, *it)) {
                it = server.connections.erase(it);
            } else {
                ++it;
            }
        }
        // Accepting comes last because a new connection has no entry in fds, and the loop above
        // would index past the end.
        if (fds[0].revents & POLLIN) {
            acceptOne(server);
        }
    };
    sb::pollUntilStopped(server.wakeRead.get(), watch, handle);
}

// True when a live server answers at the address.
bool listening(const sockaddr_un& addr)
{
    Fd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return probe.get() >= 0 && connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
}

int bindAndListen(tarps_server& server, const char* path)
{
    server.socketPath = sb::path(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (server.socketPath.size() >= sizeof(addr.sun_path)) {
        return -ENAMETOOLONG;
    }
    std::memcpy(addr.sun_path, server.socketPath.c_str(), server.socketPath.size() + 1);
    struct stat st {};
    // Removes only a socket that nobody answers on. A live server's socket or another kind of file
    // stays, and bind then fails with EADDRINUSE.
    if (lstat(server.socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && !listening(addr)) {
        unlink(server.socketPath.c_str());  // left by an earlier run
    }
    server.listenFd.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (server.listenFd.get() < 0) {
        return -errno;
    }
    if (bind(server.listenFd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        // The path belongs to someone else, so it is cleared to keep stopAndClose from unlinking
        // it.
        server.socketPath.clear();
        return -errno;
    }
    if (listen(server.listenFd.get(), 8) != 0) {
        return -errno;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -errno;
    }
    server.wakeRead.reset(pipeFds[0]);
    server.wakeWrite.reset(pipeFds[1]);
    return 0;
}

// Also cleans up after a failed bindAndListen, when there is no thread to wake or join.
void stopAndClose(tarps_server& server)
{
    if (server.thread.joinable()) {
        const char byte = 0;
        ssize_t n = write(server.wakeWrite.get(), &byte, 1);
        (void)n;
        // The thread uses the connections and the listener until it ends, so they are released
        // only after the join.
        server.thread.join();
    }
    server.connections.clear();
    server.listenFd.reset();
    if (!server.socketPath.empty()) {
        unlink(server.socketPath.c_str());
    }
}

}  // namespace

extern "C" int tarps_create(tarps_server** server, const char* path)
{
    if (server == nullptr) {
        return -EINVAL;
    }
    *server = nullptr;
    if (path == nullptr) {
        return -EINVAL;
    }
    auto created = std::make_unique<tarps_server>();
    const int ret = bindAndListen(*created, path);
    if (ret != 0) {
        stopAndClose(*created);
        return ret;
    }
    ServerState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    *server = created.get();
    s.servers.push_back(std::move(created));
    return 0;
}

extern "C" int tarps_register_callback_ext(tarps_server* server, tarps_callback_t callback, uint32_t user)
{
    if (server == nullptr || callback == nullptr || !owned(server) || server->thread.joinable()) {
        return -EINVAL;
    }
    server->callback = callback;
    server->user = user;
    return 0;
}

extern "C" int tarps_start(tarps_server* server)
{
    if (server == nullptr || !owned(server) || server->callback == nullptr || server->thread.joinable()) {
        return -EINVAL;
    }
    // The thread keeps a reference to the server, which stays valid because the object lives on
    // the heap and tarps_destroy joins before freeing it.
    server->thread = std::thread(serve, std::ref(*server));
    return 0;
}

extern "C" int tarps_destroy(tarps_server* server)
{
    if (server == nullptr) {
        return -EINVAL;
    }
    // Ownership moves out of the list under the lock, so of two concurrent calls only one finds
    // the server. The join happens after the lock is released, because a running callback may
    // itself call a function that takes it.
    std::unique_ptr<tarps_server> victim;
    {
        ServerState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = std::find_if(s.servers.begin(), s.servers.end(), [&](const auto& p) { return p.get() == server; });
        if (it == s.servers.end()) {
            return -EINVAL;
        }
        victim = std::move(*it);
        s.servers.erase(it);
    }
    stopAndClose(*victim);
    return 0;
}
