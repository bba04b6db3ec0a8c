/*
 * Builds a fixed tree of folders, one-byte placeholder files and generated WAV tones below a root
 * prefix, and separately clears the System V objects that belong to such a tree. Folders come
 * first because opening an output file does not create its parent directories. Placeholders and
 * tones are written only where nothing exists, so a second run keeps the inodes that rootKey
 * hashes and the keys stay the same. The IPC clean-up derives its keys from those same
 * placeholders, so it has to run before the tree is deleted.
 */
#include "platform/sbroot/sb_layout.h"

#include "platform/sbroot/sb_root.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>

namespace fs = std::filesystem;

namespace sb {
namespace {

// Each entry starts with a slash because it is appended directly to the root prefix. Parents need
// no entry of their own, since create_directories makes the whole chain; the order decides which
// missing folder is reported first.
constexpr const char* kFolders[] = {
    "/tmp",      "/data",         "/data/misc",
    "/data/tmp", "/data/mervane", "/res",
    "/res/xml",  "/res/tone",     "/res/ppc_cfg/brontal",
    "/dev",      "/dev/input",    "/sys/class/gpio",
    "/proc",     "/usr/bin",      "/mnt",
    "/sim",
    // The OTA transfer's working folders, and the directories of the system files that an OTA
    // system zip installs into either A/B tree.
    "/data/tmp/download", "/data/tmp/decompress",
    "/data/ota/system_a/usr/bin", "/data/ota/system_a/bin", "/data/ota/system_a/usr/lib/gstreamer-1.0",
    "/data/ota/system_a/usr/lib/alsa-lib", "/data/ota/system_a/usr/lib/omx", "/data/ota/system_a/res/tone",
    "/data/ota/system_a/res/xml", "/data/ota/system_a/res/ppc_cfg/brontal", "/data/ota/system_a/etc/udev/rules.d",
    "/data/ota/recovery/usr/bin", "/data/ota/recovery/bin", "/data/ota/recovery/usr/lib/gstreamer-1.0",
    "/data/ota/recovery/usr/lib/alsa-lib", "/data/ota/recovery/usr/lib/omx", "/data/ota/recovery/res/tone",
    "/data/ota/recovery/res/xml", "/data/ota/recovery/res/ppc_cfg/brontal", "/data/ota/recovery/etc/udev/rules.d",
};

// The program paths whose files key the System V queues and shared memory.
constexpr const char* kQueueKeys[] = {"/usr/bin/sileth", "/usr/bin/velmor", "/usr/bin/mervane", "/usr/bin/upgrade"};

// Placeholders: the queue keys, and the effect configurations the audio server preloads (their
// content belongs to the platform's tuning, not to this system).
constexpr const char* kFiles[] = {
    "/usr/bin/sileth",
    "/usr/bin/velmor",
    "/usr/bin/mervane",
    "/usr/bin/upgrade",
    "/res/xml/ppc_dolby.xml",
    "/res/xml/ppc_pcm_multichannel.xml",
    "/res/xml/ppc_pcm_stereo.xml",
};

// The prompt tones' file names: stand-in tones of our own (the product's tones are not ours), each a
// short beep of its own pitch so that a test can tell which one was played.
constexpr const char* kToneNames[] = {
    "Power_On",     "Power_Off",       "Src_ARC",        "Src_eARC",       "Src_Hdmiin",
    "Src_OPT",      "Src_AUX",         "Src_USB",        "Src_BT",         "BT_Pairing",
    "BT_Connected", "BT_Disconnected", "Surl_Connected", "Surr_Connected", "Subw_Connected",
};
constexpr uint32_t kToneRate = 48000;
constexpr uint16_t kToneChannels = 2;
constexpr uint32_t kToneFrames = kToneRate / 5;  // 200 ms

// Appends the low `bytes` bytes of `v`, lowest first: 48000 is 0xBB80, so with 4 bytes it becomes
// 80 bb 00 00. Shifting keeps the result independent of the host's byte order.
void putLe(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A RIFF/WAVE file of 16-bit little-endian PCM.
std::vector<uint8_t> toneWav(double hz)
{
    // Two bytes per sample: 9600 frames * 2 channels * 2 = 38400 bytes.
    const uint32_t dataBytes = kToneFrames * kToneChannels * 2;
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte chunk header, so it is the 44 header bytes less 8,
    // plus the data: 38436 here.
    putLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(out, 16, 4);
    putLe(out, 1, 2);  // PCM
    putLe(out, kToneChannels, 2);
    putLe(out, kToneRate, 4);
    // Bytes per second, 192000, followed by bytes per frame, 4. Both must agree with the rate,
    // channel count and sample width written around them.
    putLe(out, kToneRate * kToneChannels * 2, 4);
    putLe(out, kToneChannels * 2, 2);
    putLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLe(out, dataBytes, 4);
    for (uint32_t f = 0; f < kToneFrames; ++f) {
        // An amplitude of 8000 stays well inside the 16-bit range, so the rounded value fits
        // int16_t. The product is a double before `f` enters it, so the division by the rate keeps
        // its fraction.
        const double v = 8000.0 * std::sin(2.0 * M_PI * hz * f / kToneRate);
        // Going through int16_t keeps the two's complement bits of negative samples: -1 becomes
        // 0xFFFF, which putLe writes as ff ff.
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v)));
        for (uint16_t c = 0; c < kToneChannels; ++c) {
            putLe(out, sample, 2);
        }
    }
    return out;
}

bool writeTones(const std::string& dir, std::string* error)
{
    std::error_code ec;
    double hz = 440.0;
    for (const char* name : kToneNames) {
        const std::string file = dir + "/res/tone/" + name + ".wav";
        // The pitch advances before the existence check, so it depends on the tone's place in the
        // list and not on which files are already there: 480 Hz for the first, 520 for the second,
        // 1040 for the fifteenth.
        hz += 40.0;
        if (fs::exists(file, ec)) {
            continue;
        }
        const std::vector<uint8_t> wav = toneWav(hz);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        if (!out) {
            if (error != nullptr) {
                *error = file + ": cannot be written";
            }
            return false;
        }
    }
    return true;
}

}  // namespace

bool layoutRoot(const std::string& dir, std::string* error)
{
    std::error_code ec;
    for (const char* folder : kFolders) {
        fs::create_directories(dir + folder, ec);
        // The error code is tested instead of the return value, because create_directories also
        // returns false when the folder already exists.
        if (ec) {
            if (error != nullptr) {
                *error = dir + folder + ": " + ec.message();
            }
            return false;
        }
    }
    for (const char* file : kFiles) {
        if (!fs::exists(dir + file, ec)) {
            std::ofstream out(dir + file);
            out.put('\n');
            if (!out) {
                if (error != nullptr) {
                    *error = dir + file + ": cannot be written";
                }
                return false;
            }
        }
    }
    return writeTones(dir, error);
}

std::string missingFromRoot(const std::string& dir)
{
    std::error_code ec;
    for (const char* folder : kFolders) {
        // Something other than a directory under that name, or a path that cannot be examined,
        // also counts as missing. The name is returned without the root prefix.
        if (!fs::is_directory(dir + folder, ec)) {
            return folder;
        }
    }
    return {};
}

int releaseRootIpc(const std::string& dir)
{
    constexpr int kMaxFtokId = 4;
    int removed = 0;
    for (const char* file : kQueueKeys) {
        for (int id = 1; id <= kMaxFtokId; ++id) {
            const key_t key = rootKey(dir + file, id);
            // rootKey gives -1 when the file cannot be examined, whatever the id, so the remaining
            // ids of this file are skipped.
            if (key == -1) {
                break;
            }
            // Without IPC_CREAT this only looks up an existing queue. That relies on rootKey not
            // returning IPC_PRIVATE, for which msgget would create a new one.
            const int q = msgget(key, 0);
            if (q >= 0 && msgctl(q, IPC_RMID, nullptr) == 0) {
                ++removed;
            }
            // A size of 0 matches an existing block of whatever size. A queue and a memory block
            // may share one key, so both are tried for each.
            const int shm = shmget(key, 0, 0);
            // A block that is still attached is only marked here, and the kernel frees it at the
            // last detach; it is counted all the same.
            if (shm >= 0 && shmctl(shm, IPC_RMID, nullptr) == 0) {
                ++removed;
            }
        }
    }
    return removed;
}

}  // namespace sb
