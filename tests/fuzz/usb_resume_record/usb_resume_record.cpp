// The USB music resume record as playback reads it back after a source switch: a record that is
// refused leaves the current track where it was; one that is taken moves to the track of the
// record's number whose file name is the record's.
#include "main/device_mngr/dm_mount.h"
#include "main/playback/usb/usb_playlist.h"
#include "main/state_mngr/state_mngr.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/main/am/app_harness.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::root();
    apptest::startFramework();
    for (const char* track : {"/data/mnt/sda1/a.mp3", "/data/mnt/sda1/b.mp3", "/data/mnt/sda1/music/x.mp3",
                              "/data/mnt/sda1/music/y.mp3", "/data/mnt/sda1/music/deep/z.mp3"}) {
        fuzz::writeFile(track, "ID3");
    }
    DmMntInfo rec{};
    rec.bMnt = 1;
    std::strcpy(rec.acMntPath, "/data/mnt/sda1");
    dmModifyMntInfo(1, &rec);
    playbackUsbResetPlaylist();
    FUZZ_CHECK(playbackUsbUpdatePlaybackList() == 0);
    FUZZ_CHECK(playbackUsbGetTrackCount() == 5);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::writeFile(USB_PB_RESUME_FILE, data, size);
    playbackUsbLocateByIndex(playbackUsbGetPlaylistHead(), 1);
    UsbPbNode* const first = playbackUsbGetCurrentEntry();
    gIsSourceSwitchSeekPlay = 1;
    const int32_t resumed = playbackUsbChooseResumeTrack();
    const UsbPbNode* now = playbackUsbGetCurrentEntry();
    FUZZ_CHECK(resumed == 0 || resumed == 1);
    if (resumed == 0) {
        FUZZ_CHECK(now == first);
        return 0;
    }
    // The record is one line of text, read up to its first NUL or line end within its 512 bytes.
    const size_t textLen = strnlen(reinterpret_cast<const char*>(data), std::min<size_t>(size, 511));
    std::string text(reinterpret_cast<const char*>(data), textLen);
    text = text.substr(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1);
    const size_t colon = text.find(':');
    FUZZ_CHECK(colon != std::string::npos);
    FUZZ_CHECK(std::strtol(text.c_str(), nullptr, 10) == static_cast<long>(now->index));
    const std::string saved = text.substr(colon + 1);
    const std::string path = now->path;
    FUZZ_CHECK(saved.rfind('/') != std::string::npos);
    FUZZ_CHECK(saved.substr(saved.rfind('/') + 1) == path.substr(path.rfind('/') + 1));
    return 0;
}
