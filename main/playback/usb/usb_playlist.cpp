/*
 * Walks the mounted stick, builds a doubly linked list of its .mp3 files and keeps one shared
 * state: the list, its current entry, the index reported to the GUI and the play mode. A rebuild
 * frees the old list first, so node pointers obtained earlier are dead after it. The next and
 * previous functions move the current entry along the links. The resume record stores that entry's
 * index and path, and the lookup of it expects to run after a rebuild, while the first entry is
 * current. The list has no lock; only the reported index and the play mode are atomic.
 */
#include "main/playback/usb/usb_playlist.h"

#include "main/device_mngr/dm_mount.h"
#include "main/gui/wrapper/wrapper_usb.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/playback/usb/usb_pb_log.h"
#include "main/playback/usb/usb_pb_msg.h"
#include "main/state_mngr/state_mngr.h"
#include "platform/sbroot/sb_root.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Playlist {
    UsbPbNode* head = nullptr;
    UsbPbNode* current = nullptr;
    uint32_t trackCount = 0;
    // Read by the player's reply thread when it reports the status to the GUI.
    std::atomic<int32_t> currentIndex{0};
    // Set by the GUI's wrapper on its own thread.
    std::atomic<uint32_t> playMode{USB_PLAY_MODE_ORDERED_LOOP};
};
Playlist g;

// Directories waiting to be read; it starts with room for 2000 and grows.
class DirStack {
public:
    DirStack() { paths_.reserve(capacity_); }
    void push(std::string path)
    {
        if (paths_.size() == capacity_) {
            DBG_MOD_INFO(gUsbPbDbg, "stack full, realloc memory for stack!!\n");
            capacity_ *= 2;
            paths_.reserve(capacity_);
        }
        paths_.push_back(std::move(path));
    }
    bool empty() const { return paths_.empty(); }
    // Takes the path pushed last; the caller checks empty() first, since back() on an empty vector
    // is undefined.
    std::string pop()
    {
        std::string top = std::move(paths_.back());
        paths_.pop_back();
        return top;
    }

private:
    size_t capacity_ = USB_PB_DIR_STACK_CAPACITY;
    std::vector<std::string> paths_;
};

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Refuses names that start with a dot, then looks for ".mp3" in a copy with A-Z lowered, so
// "Song.MP3" passes and "._song.mp3" does not.
bool isTrackName(const char* name)
{
    if (name[0] == '.') {
        return false;
    }
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower.find(".mp3") != std::string::npos;
}

// Node and path both come from the malloc family because playbackUsbFreeList releases them with
// free(). calloc leaves prev and next null, so a node not yet linked already ends the list.
UsbPbNode* newNode(uint32_t index, const std::string& path)
{
    auto* node = static_cast<UsbPbNode*>(calloc(1, sizeof(UsbPbNode)));
    if (node == nullptr) {
        return nullptr;
    }
    node->path = strdup(path.c_str());
    if (node->path == nullptr) {
        free(node);
        return nullptr;
    }
    node->index = index;
    return node;
}

const char* lastComponent(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : nullptr;
}

}  // namespace

// Reads one directory to its end before popping the next, so a directory's own tracks come before
// those of its subdirectories. The stack is last in, first out: if the root yields t.mp3, A and B
// in that order, the list is t.mp3, the tracks of B, then those of A. Order within a directory is
// readdir's, not alphabetical.
UsbPbNode* playbackUsbDepthFirstSearch(uint32_t* count, const char* root)
{
    if (count == nullptr || root == nullptr) {
        return nullptr;
    }
    UsbPbNode* first = nullptr;
    UsbPbNode* last = nullptr;
    uint32_t tracks = 0;
    DirStack stack;
    stack.push(root);
    while (!stack.empty()) {
        const std::string dirPath = stack.pop();
        std::unique_ptr<DIR, DirCloser> dir(opendir(sb::path(dirPath).c_str()));
        if (!dir) {
            if (errno == ENOTDIR) {
                DBG_MOD_ERR(gUsbPbDbg, "%s is not a dir\n", dirPath.c_str());
            } else {
                DBG_MOD_ERR(gUsbPbDbg, "open %s fail, errno=%d\n", dirPath.c_str(), errno);
            }
            continue;
        }
        for (;;) {
            // readdir returns NULL both at the end and on an error, and errno alone tells them
            // apart, so it must be 0 beforehand.
            errno = 0;
            const dirent* entry = readdir(dir.get());
            if (entry == nullptr) {
                if (errno != 0) {
                    DBG_MOD_ERR(gUsbPbDbg, "read %s fail, errno=%d\n", dirPath.c_str(), errno);
                }
                break;
            }
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            std::string path = dirPath + "/" + entry->d_name;
            struct stat st {};
            // lstat does not follow links, so a link to a directory is not entered and cannot lead
            // the walk in a circle.
            if (lstat(sb::path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                stack.push(std::move(path));
                continue;
            }
            if (!isTrackName(entry->d_name)) {
                continue;
            }
            // The player takes the path whole; a cut one would name another file.
            if (path.size() >= PLAYER_URL_SIZE) {
                DBG_MOD_ERR(gUsbPbDbg, "path too long for the player (%zu), skip %s\n", path.size(), path.c_str());
                continue;
            }
            UsbPbNode* node = newNode(tracks + 1, path);
            if (node == nullptr) {
                DBG_MOD_ERR(gUsbPbDbg, "failed to malloc: %zu\n", path.size());
                continue;
            }
            // Counted once the node exists, so skipped files leave no gap and the indexes run from
            // 1 to the count.
            ++tracks;
            if (last == nullptr) {
                first = node;
            } else {
                last->next = node;
                node->prev = last;
            }
            last = node;
        }
    }
    *count = tracks;
    DBG_MOD_INFO(gUsbPbDbg, "USB Playback List Length is %u\n", tracks);
    if (first == nullptr) {
        DBG_MOD_ERR(gUsbPbDbg, "USB Playback List create fail at line %d\n", __LINE__);
    }
    return first;
}

UsbPbNode* playbackUsbCreateList(uint32_t* count)
{
    DmMntInfo info{};
    const int32_t ret = uDmGetMntInfo(&info);
    if (ret != DMR_OK) {
        DBG_MOD_ERR(gUsbPbDbg, "get mnt info failed(ret:%d)!\n", ret);
        return nullptr;
    }
    DBG_MOD_INFO(gUsbPbDbg, "usb device path:%s\n", info.acMntPath);
    return playbackUsbDepthFirstSearch(count, USB_PB_MOUNT_DIR);
}

int32_t playbackUsbUpdatePlaybackList(void)
{
    if (g.current != nullptr || g.head != nullptr) {
        // Either pointer will do, since the free rewinds to the head. It clears only the pointer
        // handed in, hence the two assignments after it.
        playbackUsbFreeList(g.current != nullptr ? &g.current : &g.head);
        g.head = nullptr;
        g.current = nullptr;
    }
    UsbPbNode* first = playbackUsbCreateList(&g.trackCount);
    g.head = first;
    g.current = first;
    if (first == nullptr) {
        DBG_MOD_ERR(gUsbPbDbg, "playbackUsbUpdatePlaybackList failed \n");
        g.currentIndex.store(-1);
        guiWrapperUsbUDiskMusicStsCbk(1, 0);
        return -1;
    }
    DBG_MOD_INFO(gUsbPbDbg, "playback list num is %u\n", g.trackCount);
    return 0;
}

void playbackUsbFreeList(UsbPbNode** current)
{
    if (current == nullptr || *current == nullptr) {
        return;
    }
    UsbPbNode* node = *current;
    while (node->prev != nullptr) {
        node = node->prev;
    }
    while (node != nullptr) {
        UsbPbNode* next = node->next;
        free(node->path);
        free(node);
        node = next;
    }
    *current = nullptr;
}

// Counts steps from `first` and does not compare stored indexes, so `first` has to be the head for
// a 1-based index: 3 takes two steps. The reported index stays as it is.
int32_t playbackUsbLocateByIndex(UsbPbNode* first, int32_t index)
{
    if (first == nullptr) {
        DBG_MOD_ERR(gUsbPbDbg, "Wav playback list is NULL!\n");
        return -1;
    }
    UsbPbNode* node = first;
    for (int32_t n = 1; n < index && node->next != nullptr; ++n) {
        node = node->next;
    }
    g.current = node;
    return 0;
}

// Ordered loop goes from the tail to the head; with one track that is the same entry again. Any
// other mode value keeps the current track and the reported index.
int32_t playbackGstGetNextMusic(void)
{
    if (g.current == nullptr) {
        DBG_MOD_ERR(gUsbPbDbg, "playback list delet or error\n");
        return -1;
    }
    if (g.playMode.load() == USB_PLAY_MODE_ORDERED_LOOP) {
        g.current = g.current->next != nullptr ? g.current->next : g.head;
        g.currentIndex.store(static_cast<int32_t>(g.current->index));
    }
    DBG_MOD_INFO(gUsbPbDbg, "next music %s\n", g.current->path);
    return 0;
}

int32_t playbackGstGetPrevMusic(void)
{
    if (g.current == nullptr) {
        DBG_MOD_ERR(gUsbPbDbg, "playback list delet or error\n");
        return -1;
    }
    if (g.playMode.load() != USB_PLAY_MODE_ORDERED_LOOP) {
        DBG_MOD_INFO(gUsbPbDbg, "prev music %s\n", g.current->path);
        return 0;
    }
    if (g.current->prev != nullptr) {
        g.current = g.current->prev;
    } else {
        // No tail pointer is kept, so going back from the first entry walks the whole list to the
        // last: with three tracks, 1 leads to 3.
        while (g.current->next != nullptr) {
            g.current = g.current->next;
        }
    }
    g.currentIndex.store(static_cast<int32_t>(g.current->index));
    DBG_MOD_INFO(gUsbPbDbg, "prev index:%u, prev music:%s\n", g.current->index, g.current->path);
    return 0;
}

int32_t playbackUsbWriteResumeRecord(void)
{
    if (g.current == nullptr) {
        return -1;
    }
    std::array<char, USB_PB_RESUME_RECORD_SIZE> record{};
    snprintf(record.data(), record.size(), "%u:%s", g.current->index, g.current->path);
    FILE* out = fopen(sb::path(USB_PB_RESUME_FILE).c_str(), "wb");
    if (out == nullptr) {
        DBG_MOD_INFO(gUsbPbTraceDbg, "open %s fail, errno=%d", USB_PB_RESUME_FILE, errno);
        return -1;
    }
    const size_t written = fwrite(record.data(), 1, record.size(), out);
    // fwrite may only have filled the stdio buffer; a write error can first show when fclose
    // flushes it, so its result counts too.
    const int closed = fclose(out);
    if (written != record.size() || closed != 0) {
        DBG_MOD_INFO(gUsbPbTraceDbg, "write %s fail", USB_PB_RESUME_FILE);
        return -1;
    }
    return 0;
}

// Matches index and file name, not the directory: "3:/data/mnt/x/b.mp3" fits entry 3 at
// "/data/mnt/y/b.mp3", but not a b.mp3 at entry 4. A match moves the current entry and leaves the
// reported index alone.
int32_t playbackUsbChooseResumeTrack(void)
{
    FILE* in = fopen(sb::path(USB_PB_RESUME_FILE).c_str(), "rb");
    if (in == nullptr) {
        return 0;
    }
    std::array<char, USB_PB_RESUME_RECORD_SIZE> line{};
    const bool read = fgets(line.data(), static_cast<int>(line.size()), in) != nullptr;
    fclose(in);
    if (!read) {
        line[0] = '\0';
    }
    DBG_MOD_INFO(gUsbPbDbg, "music read info is %s\n", line.data());
    int index = 0;
    if (sscanf(line.data(), "%d:", &index) != 1) {
        // No entry has index 0, so a record without a leading number matches nothing.
        index = 0;
    }
    const char* colon = strchr(line.data(), ':');
    if (colon == nullptr || colon[1] == '\0') {
        gIsSourceSwitchSeekPlay.store(0);
        return 0;
    }
    const char* savedPath = colon + 1;
    DBG_MOD_INFO(gUsbPbDbg, "find music index is %d, udisk uuid is %s\n", index, savedPath);
    // The search runs forward from the current entry, so entries before it are not considered.
    UsbPbNode* node = g.current;
    // Compared as signed 64-bit values: a negative index from the record cannot wrap into a large
    // unsigned one and match.
    while (node != nullptr && static_cast<int64_t>(node->index) != index) {
        node = node->next;
    }
    if (node == nullptr) {
        gIsSourceSwitchSeekPlay.store(0);
        return 0;
    }
    DBG_MOD_INFO(gUsbPbDbg, "find same music index.music index is %d,music name is %s\n", index, node->path);
    const char* savedName = lastComponent(savedPath);
    const char* name = lastComponent(node->path);
    if (savedName == nullptr || name == nullptr) {
        gIsSourceSwitchSeekPlay.store(0);
        return 0;
    }
    DBG_MOD_INFO(gUsbPbDbg, "save music name is %s,current music name is %s\n", savedName, name);
    if (strcmp(savedName, name) != 0) {
        gIsSourceSwitchSeekPlay.store(0);
        return 0;
    }
    g.current = node;
    DBG_MOD_INFO(gUsbPbDbg, "find same music index and name, index is %d, music name is %s\n", index, node->path);
    return 1;
}

UsbPbNode* playbackUsbGetPlaylistHead(void)
{
    return g.head;
}

UsbPbNode* playbackUsbGetCurrentEntry(void)
{
    return g.current;
}

uint32_t playbackUsbGetTrackCount(void)
{
    return g.trackCount;
}

int32_t playbackUsbGetCurrentIndex(void)
{
    return g.currentIndex.load();
}

void playbackUsbSetCurrentIndex(int32_t index)
{
    g.currentIndex.store(index);
}

uint32_t playbackUsbGetPlayMode(void)
{
    return g.playMode.load();
}

void playbackUsbSetPlayMode(uint32_t mode)
{
    g.playMode.store(mode);
}

// The track count, reported index and play mode keep their values here; playbackUsbResetPlaylist
// puts those back too.
void playbackUsbDeletePlaylist(void)
{
    playbackUsbFreeList(&g.head);
    g.current = nullptr;
}

void playbackUsbResetPlaylist(void)
{
    playbackUsbFreeList(&g.head);
    g.current = nullptr;
    g.trackCount = 0;
    g.currentIndex.store(0);
    g.playMode.store(USB_PLAY_MODE_ORDERED_LOOP);
}
