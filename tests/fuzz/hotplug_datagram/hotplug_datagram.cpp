// A kernel uevent datagram as the device manager's hotplug thread takes it: the parser keeps only
// text that the datagram holds, and whatever the thread then does with it, every name it puts
// on a shell line is plain. The datagrams go to the real thread over a socket pair.
#include "main/device_mngr/dmh_netlink.h"
#include "main/device_mngr/dmh_nfy_priv.h"
#include "main/device_mngr/dmh_uevent_msg.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/main/am/app_harness.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

namespace {

int gSend = -1;
int gRecv = -1;

// A datagram the thread drops at once: once it has been taken, the one before it is done.
constexpr char kFence[] = "fence@/fence\0SUBSYSTEM=module";

// Held in the datagram, and with no line break: such a datagram is refused.
bool held(const std::optional<std::string>& field, const std::string& datagram)
{
    return !field || (datagram.find(*field) != std::string::npos && field->find_first_of("\r\n") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::root();
    apptest::startFramework();
    FUZZ_CHECK(dmhCreateRoot() == 0);
    // A stick's sysfs files, so that an add of its partition gets as far as its record and its
    // node. Its disk has none: a disk's add waits a second before it is told.
    const std::string usb = "/sys/devices/platform/ehci/usb1/1-1";
    const std::string block = usb + "/1-1:1.0/host0/target0:0:0/0:0:0:0/block/sda";
    fuzz::writeFile(usb + "/uevent", "MAJOR=189\nMINOR=1\nDEVTYPE=usb_device\nDRIVER=usb\nPRODUCT=781/5567/100\n");
    fuzz::writeFile(usb + "/idVendor", "0781\n");
    fuzz::writeFile(usb + "/idProduct", "5567\n");
    fuzz::writeFile(block + "/sda1/uevent", "MAJOR=8\nMINOR=1\nDEVNAME=sda1\nDEVTYPE=partition\n");
    fuzz::writeFile(block + "/sda1/size", "15631360\n");
    int sv[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == 0);
    gSend = sv[0];
    gRecv = sv[1];
    std::thread([] {
        int fd = gRecv;
        dmhCbMsgThread(&fd);
    }).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size >= DMH_UEVENT_BUF_SIZE) {
        return 0;
    }
    // The parser, on the datagram terminated just past its bytes as the thread hands it over.
    const auto block = std::make_unique<char[]>(size + 1);
    std::memcpy(block.get(), data, size);
    block[size] = '\0';
    const std::string datagram(block.get(), size);
    const std::unique_ptr<DmhUeventMsg> msg = dmhGetNetlinkDev(block.get(), size);
    if (msg) {
        FUZZ_CHECK(datagram.find("@/") != std::string::npos);
        for (const auto* field : {&msg->p_dev_type, &msg->p_dev_path, &msg->p_driver, &msg->p_action,
                                  &msg->p_subsystem, &msg->p_product, &msg->p_type, &msg->p_interface,
                                  &msg->p_modalias}) {
            FUZZ_CHECK(held(*field, datagram));
        }
    }

    // The thread, then the fence behind it.
    FUZZ_CHECK(send(gSend, data, size, 0) == static_cast<ssize_t>(size));
    FUZZ_CHECK(send(gSend, kFence, sizeof kFence - 1, 0) == static_cast<ssize_t>(sizeof kFence - 1));
    // A thread that never comes back for the fence is stuck on the datagram.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int pending = 1; pending != 0;) {
        FUZZ_CHECK(ioctl(gRecv, FIONREAD, &pending) == 0);
        FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);
        if (pending != 0) {
            sched_yield();
        }
    }
    for (const std::string& line : fuzz::takeShellLines()) {
        FUZZ_CHECK(fuzz::plainShellLine(line));
    }
    // Every input starts from an empty device tree.
    dmhClearLists();
    return 0;
}
