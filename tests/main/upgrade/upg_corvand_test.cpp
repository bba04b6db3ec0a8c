// The upgrade inside the real corvand, driven from its console; and the main download case against
// nginx, a server nobody here wrote.
#include "main/upgrade/upg_ctrl.h"
#include "main/upgrade/upg_id.h"
#include "main/upgrade/upg_log.h"
#include "tests/main/program_runner.h"
#include "tests/main/upgrade/upg_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using sbtest::ProgramRunner;
using upgtest::checksumLine;
using upgtest::patternBytes;

// The absolute path serves both the X_OK check in the nginx test and posix_spawn, which does not
// search PATH.
constexpr const char* kNginx = "/usr/sbin/nginx";

// The two strings belong together: idFile carries the size and checksum of exactly these zip
// bytes, so a changed zip needs a new idFile.
struct Package {
    std::string zip;
    std::string idFile;
};

// A normal-mode package of two stored images for "/proc/mtd" as writeMtd lays it out below.
Package normalPackage(const sbtest::Sandbox& sandbox)
{
    Package p;
    // The images hold 305000 bytes and are stored uncompressed, so the zip is longer than the
    // 200000 bytes at which the console test stalls it.
    p.zip = upgtest::makeZip(sandbox, {{"boot.img", patternBytes(300000, 41)}, {"system.ubi", patternBytes(5000, 42)}});
    // Size and checksum are computed from the finished zip. The checksum range names its last
    // byte, hence size() - 1.
    p.idFile = "Version=8\nFile_Size=" + std::to_string(p.zip.size()) + "\nImage_Count=2\n" +
               checksumLine("update.zip", p.zip, 0, p.zip.size() - 1) + "\n";
    return p;
}

void layOut(const sbtest::Sandbox& sandbox)
{
    // Version 7 is lower than the package's 8, so the check finds an upgrade to fetch. It also
    // differs from the package's ID file, which lets a test recognise the end of an attempt by
    // this file's content.
    sandbox.write(UPG_ID_LOCAL_PATH, "Version=7\n");
    upgtest::writeMtd(sandbox, {{"boot_a", 0x800000, 0x20000}, {"system_a", 0x1000000, 0x20000}});
}

// Polls until the whole content matches, so a missing or half-written file just counts as not
// there yet. Returns false once kDeadline has passed.
bool waitFile(const sbtest::Sandbox& sandbox, const char* path, const std::string& content)
{
    const auto end = std::chrono::steady_clock::now() + upgtest::kDeadline;
    while (sandbox.read(path) != content) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

using UpgCorvandTest = sbtest::SandboxTest;

TEST_F(UpgCorvandTest, ConsoleSetUrlAndOtaDlUpgradeAndReboot)
{
    layOut(sandbox);
    const Package pkg = normalPackage(sandbox);
    sbtest::HttpServer server;
    server.setFile("/upg_id_file.bin", pkg.idFile);
    server.setFile("/update.zip", pkg.zip);
    // The probe and the first header fetch pass the byte as well; the package itself stops there,
    // however often it is resumed, until the test lets it go on.
    server.stallAt("/update.zip", 200000, 100);
    sandbox.write("/tmp/vesk_ipc_app_ready", "");

    // The files and the server's answers are set up before the program starts, so it finds them
    // however early it looks.
    ProgramRunner corvand("main/corvand");
    // No command is sent before upg_control has reported that it is up.
    ASSERT_TRUE(corvand.waitFor("<corvand>4.upg_control Init Successful\n")) << corvand.output();
    corvand.send("app.upg_ctrl.set_url " + server.url());
    corvand.send("app.upg_ctrl.ota_dl");
    // The probe, the header fetch at 0, then the package from 0 (the other headers carry a Range).
    ASSERT_TRUE(server.waitRequests([](const std::vector<sbtest::HttpRequest>& reqs) {
        // Header fetches at other offsets carry a Range and are not counted. The third plain
        // request is therefore the package transfer itself, which means the attempt is running and
        // held at the stall.
        return std::count_if(reqs.begin(), reqs.end(), [](const sbtest::HttpRequest& r) {
                   return r.path == "/update.zip" && r.range.empty();
               }) == 3;
    })) << corvand.output();
    EXPECT_EQ(server.requests()[0].line, "GET /upg_id_file.bin HTTP/1.1");

    // Taken before the second ota_dl, so that waitFor looks only at output that follows it.
    const size_t mark = corvand.output().size();
    corvand.send("app.upg_ctrl.ota_dl");
    EXPECT_TRUE(corvand.waitFor("<UPG_CTRL>system is now upgrading\n", mark)) << corvand.output();
    // Released only after the second ota_dl was refused. Let go earlier, the attempt could end
    // first and the command would start a new one.
    server.releaseStall();

    // The fetched ID file replaces the local one only when an attempt succeeded, so this content
    // marks the end of the flash.
    ASSERT_TRUE(waitFile(sandbox, UPG_ID_LOCAL_PATH, pkg.idFile)) << corvand.output();
    ASSERT_TRUE(corvand.waitFor("upgrade done! reboot system!")) << corvand.output();
    const auto ranges = server.requests();
    // The last request resumes at 200000, just behind the bytes sent before the stall.
    EXPECT_EQ(ranges.back().range, "bytes=200000-");
    EXPECT_FALSE(sandbox.exists("/data/misc/update.zip"));
    const auto calls = upgtest::quellipCalls(sandbox);
    ASSERT_EQ(calls.size(), 1u);
    // The hash of what the flashing program was given shows that the resumed parts were joined
    // with no byte lost or doubled.
    EXPECT_EQ(calls[0].sha256, upgtest::sha256Hex(pkg.zip));
    const auto end = std::chrono::steady_clock::now() + upgtest::kDeadline;
    // Reads the log anew on each call, because the reboot command may be recorded a little after
    // the console line.
    auto rebooted = [&] {
        const auto lines = sandbox.quoridLog();
        return std::find(lines.begin(), lines.end(), "reboot -f") != lines.end();
    };
    while (!rebooted() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(rebooted());
    // The log file is flushed just before the reboot, not when the line reaches the console.
    const std::string log = sandbox.read(UPG_LOG_FILE);
    EXPECT_TRUE(sbtest::containsInOrder(log, {"OTA under processing", "upgDownloadThread ENTRY", "data verify pass",
                                              "call quellip program: quellip '/data/misc/update.zip'",
                                              " [UPG_SUCCESS] upgrade done! reboot system!"}));
    // The reboot is only recorded here, so corvand is still running and has to be stopped and
    // reaped.
    corvand.signal(SIGTERM);
    corvand.wait();
}

// nginx on a free loopback port, serving a directory of the test's root.
class Nginx {
public:
    // Writes the configuration, then starts nginx. A failed start is not reported here: pid_
    // becomes -1 and ready() returns false at once.
    explicit Nginx(const sbtest::Sandbox& sandbox) : dir_(sandbox.path("/nginx"))
    {
        // Creates the directories, which the ofstream below would not do itself.
        sandbox.write("/nginx/www/.keep", "");
        // Chosen before the configuration is written, since the listen line needs the number.
        port_ = freePort();
        std::ofstream conf(dir_ + "/nginx.conf");
        if (geteuid() == 0) {
            conf << "user root;\n";  // workers must read the test's private root
        }
        // Every path lies below dir_, so nothing depends on nginx's own default directories. The
        // log format adds the Range header to each request; nginx writes "-" for a missing one, as
        // in: GET /update.zip HTTP/1.1 "-" 200.
        conf << "worker_processes 1;\npid " << dir_ << "/nginx.pid;\nerror_log " << dir_ << "/error.log;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n  log_format ranges '$request \"$http_range\" $status';\n"
             << "  access_log " << dir_ << "/access.log ranges;\n"
             << "  client_body_temp_path " << dir_ << "/body;\n  proxy_temp_path " << dir_ << "/proxy;\n"
             << "  fastcgi_temp_path " << dir_ << "/fastcgi;\n  uwsgi_temp_path " << dir_ << "/uwsgi;\n"
             << "  scgi_temp_path " << dir_ << "/scgi;\n"
             << "  server { listen 127.0.0.1:" << port_ << "; root " << dir_ << "/www; }\n}\n";
        // Flushes the text to disk before nginx reads it; the stream itself lives until the
        // constructor ends.
        conf.close();
        const std::string errorLog = dir_ + "/error.log";
        // The -e option covers messages written before the configuration is read. With "daemon
        // off;" nginx stays the direct child, so pid_ names the process the destructor signals and
        // waits for.
        std::vector<std::string> args{kNginx, "-e",         errorLog, "-p", dir_, "-c", dir_ + "/nginx.conf",
                                      "-g",   "daemon off;"};
        // The pointers refer to the strings in args, so args must stay unchanged until the spawn.
        // The list ends in a null pointer, as posix_spawn requires.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, kNginx, nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
    }
    ~Nginx()
    {
        if (pid_ > 0) {
            // SIGQUIT asks nginx for a graceful shutdown. The wait reaps it and keeps it from
            // using the directory after this object is gone.
            kill(pid_, SIGQUIT);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Tries a connection every 20 ms, because a successful spawn does not mean that nginx is
    // listening yet.
    bool ready() const
    {
        const auto end = std::chrono::steady_clock::now() + upgtest::kDeadline;
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            if (connects()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string accessLog() const
    {
        std::ifstream in(dir_ + "/access.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    // Binds to port 0, so the kernel picks a free port, and reads the number back with
    // getsockname. The socket is closed again to leave the port to nginx.
    static uint16_t freePort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        close(fd);
        return ntohs(addr.sin_port);
    }
    // Only a completed connect counts; no request is sent.
    bool connects() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port_);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }

    std::string dir_;
    uint16_t port_ = 0;
    // Stays -1 when no process was started, which keeps the destructor from signalling anything.
    pid_t pid_ = -1;
};

class UpgNginxTest : public upgtest::UpgAppTest {};

TEST_F(UpgNginxTest, TheMainDownloadCaseAgainstNginx)
{
    // Checked first, so a machine without nginx fails with a hint and not with a timeout in
    // ready().
    ASSERT_EQ(access(kNginx, X_OK), 0) << "nginx is installed by scripts/install-deps";
    layOut(sandbox);
    const Package pkg = normalPackage(sandbox);
    sandbox.write("/nginx/www/upg_id_file.bin", pkg.idFile);
    sandbox.write("/nginx/www/update.zip", pkg.zip);
    Nginx nginx(sandbox);
    ASSERT_TRUE(nginx.ready()) << sandbox.read("/nginx/error.log");
    ASSERT_EQ(setUrl({nginx.url()}), 0);

    ASSERT_EQ(runAttempt(), static_cast<uint32_t>(UPG_STATUS_DONE)) << sandbox.read(UPG_LOG_FILE);
    const std::string log = nginx.accessLog();
    // The order is the ID file, the size probe, the header fetch at 0, at least one ranged header
    // fetch, then the package from 0. The ranged entry leaves its offset open, since that depends
    // on the zip's layout.
    EXPECT_TRUE(
        sbtest::containsInOrder(log, {"GET /upg_id_file.bin HTTP/1.1 \"-\" 200", "GET /update.zip HTTP/1.1 \"-\" 200",
                                      "GET /update.zip HTTP/1.1 \"-\" 200",
                                      "GET /update.zip HTTP/1.1 \"bytes=", "GET /update.zip HTTP/1.1 \"-\" 200"}))
        << log;
    const auto calls = upgtest::quellipCalls(sandbox);
    ASSERT_EQ(calls.size(), 1u);
    // The same bytes that nginx served reached the flashing program, in a single call.
    EXPECT_EQ(calls[0].sha256, upgtest::sha256Hex(pkg.zip));
    EXPECT_EQ(sandbox.quoridLog().back(), "reboot -f");
    EXPECT_EQ(sandbox.read(UPG_ID_LOCAL_PATH), pkg.idFile);
    EXPECT_FALSE(sandbox.exists("/data/misc/update.zip"));
}

}  // namespace
