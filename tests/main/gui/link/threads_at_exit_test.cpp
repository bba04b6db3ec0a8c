// The links' and wrappers' static objects that own threads, at the exit of a process that never
// called their Exit: each is started in a child process, which then exits; the child must end
// with status 0, its threads stopped and joined, not aborted by a thread left joinable.
#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wrapper_dsp_upgrade.h"
#include "main/gui/link/wrapper_hdmi_upgrade.h"
#include "main/gui/link/wrapper_ota.h"
#include "main/gui/link/wrapper_wavrel_upgrade.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr const char* kHdmiFw = "/data/mnt/sda1/iTE_FW_file.bin";
constexpr const char* kWavrelFw = "/data/mnt/sda1/wavrel_TX_FW_file.bin";

// Polls in the child: a failed wait ends it with a status of its own.
void childWaitFor(const std::function<bool()>& condition)
{
    if (!sbtest::waitFor(condition, 20s, 10ms)) {
        std::_Exit(3);
    }
}

class ThreadsAtExitTest : public sbtest::SimTest {
protected:
    // Runs `start` in a child that then leaves through exit(); its wait status.
    std::optional<int> exitAfter(const std::function<void()>& start) const
    {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            std::signal(SIGABRT, SIG_DFL);
            start();
            std::exit(0);
        }
        std::optional<int> status;
        if (pid > 0) {
            sbtest::waitChildExit(pid, status, 30s, 10ms);
            if (!status) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        return status;
    }
};

TEST_F(ThreadsAtExitTest, AProcessThatNeverCalledExitEndsCleanly)
{
    const sbtest::Sandbox& box = sandbox;
    struct Case {
        const char* name;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"HDMI upgrade, its worker ended",
         [&box] {
             guiWrapperHdmiUpgradeInit();
             box.write(kHdmiFw, "not a firmware file");
             guiWrapperHdmiUpgradeStart(GUI_WRAPPER_HDMI_UPG_ORIGIN_UDISK, kHdmiFw);
             childWaitFor([] { return guiWrapperHdmiUpgradeResultGet() == GUI_WRAPPER_HDMI_UPG_RESULT_FAILED; });
         }},
        {"HDMI upgrade, its worker waiting for the file",
         [&box] {
             guiWrapperHdmiUpgradeInit();
             box.write(kHdmiFw, "not a firmware file");
             guiWrapperHdmiUpgradeStart(GUI_WRAPPER_HDMI_UPG_ORIGIN_UDISK, kHdmiFw);
             std::remove(box.path(kHdmiFw).c_str());
         }},
        {"5.8 GHz upgrade, its worker ended",
         [&box] {
             guiWrapperWavrelUpgradeInit();
             box.write(kWavrelFw, "firmware");
             guiWrapperWavrelUpgradeStart(GUI_WRAPPER_WAVREL_UPG_ORIGIN_UDISK, GUI_WRAPPER_WAVREL_UPG_SIDE_TX,
                                          kWavrelFw);
             std::remove(box.path(kWavrelFw).c_str());
             guiWrapperWavrelUpgradeStop();
             // A worker that saw the file before it went fails on it instead: ended either way.
             childWaitFor([] { return guiWrapperWavrelUpgradeResultGet() != GUI_WRAPPER_WAVREL_UPG_RESULT_NONE; });
         }},
        {"5.8 GHz upgrade, its worker waiting for the file",
         [&box] {
             guiWrapperWavrelUpgradeInit();
             box.write(kWavrelFw, "firmware");
             guiWrapperWavrelUpgradeStart(GUI_WRAPPER_WAVREL_UPG_ORIGIN_UDISK, GUI_WRAPPER_WAVREL_UPG_SIDE_TX,
                                          kWavrelFw);
             std::remove(box.path(kWavrelFw).c_str());
         }},
        {"OTA thread", [] { guiWrapperOtaInit(); }},
        {"stick upgrade's progress thread",
         [&box] {
             for (const char* image : {"boot.img", "mbl2.img", "system.ubi", "tee.img"}) {
                 box.write(std::string("/data/mnt/sda1/update_usb/") + image, "image");
             }
             guiWrapperDspUpgradeInit();
             guiWrapperDspUpgradeStart("/data/mnt/sda1");
         }},
        {"wireless driver's slot threads", [] { guiWrapperWirelessDrvInit(); }},
        {"music thread", [] { guiWrapperMusicInit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<int> status = exitAfter(c.start);
        ASSERT_TRUE(status.has_value()) << "the child ended";
        EXPECT_TRUE(WIFEXITED(*status)) << "signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
        EXPECT_EQ(0, WIFEXITED(*status) ? WEXITSTATUS(*status) : -1);
    }
}

}  // namespace
