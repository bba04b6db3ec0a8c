/*
 * Upgrades without storing the whole package: an image is fetched, checked and flashed one unit at
 * a time. upgDlSegGetPkgData requests a unit, upgDlSegGetPkgCallback writes it to the save file,
 * and after the SHA-256 check a flash request leads to upgCtrlSegFlashPkgData, which runs the
 * flashing program. The two sides take turns through mUnitFlashed: the fetching side clears it and
 * waits, the flashing side updates mFlashed and wakes it. In an image record, mFlashed marks what
 * is flashed, mDownloaded what has arrived, and mDone that the last byte is in.
 */
#include "main/upgrade/upg_seg.h"

#include "common/shell_word/shell_word.h"
#include "main/cli/dbg_level.h"
#include "main/upgrade/upg_download.h"
#include "main/upgrade/upg_log.h"
#include "main/upgrade/upg_pkg.h"
#include "platform/quorid/quorid.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

constexpr size_t kCallbackError = static_cast<size_t>(-1);
constexpr size_t kCmdLen = 256;  // 255 characters and the terminator
constexpr uint16_t kZipStored = 0;

// Only stored entries can be flashed unit by unit, and only names of the partition map may reach
// the flashing program's command line.
int32_t upgDlSegCheckImages(const UpgDlControl* ctrl)
{
    for (uint32_t i = 0; i < ctrl->mImgCount; ++i) {
        const UpgDlImageRec& img = ctrl->mImg[i];
        // In a stored entry the package's bytes are the image's bytes, so mDataOffset plus
        // mFlashed finds the next unit directly. A size of 0 would leave nothing to request.
        if (img.mHeader.comp_method != kZipStored || img.mHeader.comp_size == 0) {
            upgLog(DBG_LEVEL_ERROR, "%s: compression method %u, size %u: only stored images can be flashed in units\n",
                   img.mName, img.mHeader.comp_method, img.mHeader.comp_size);
            return -1;
        }
        if (!upgDlIsMappedImageName(img.mName)) {
            upgLog(DBG_LEVEL_ERROR, "%s: not an image name of the partition map\n", img.mName);
            return -1;
        }
    }
    return 0;
}

// Releases what upgDlCurlInit set up; the returns of upgDlSegGetPkgData after a successful init go
// through here.
int32_t endFetching(UpgDlControl* ctrl, int32_t result)
{
    upgDlCurlClean(ctrl);
    return result;
}

}  // namespace

// The steps build on each other: the header walk gives the images, the partition step the erase
// sizes, and the unit size needs those before the data step can request anything.
int32_t upgDlSegGetPackage(const char* save_dir, int32_t size, uint32_t image_count)
{
    return upgDlRunSteps(save_dir, size, 1, image_count,
                         {
                             {"upgDlGetImgHeaderInfo", upgDlGetImgHeaderInfo},
                             {"upgDlGetPartInfo", upgDlStepOf<upgDlGetPartInfo>},
                             {"upgDlCheckPartSize", upgDlStepOf<upgDlCheckPartSize>},
                             {"upgDlSegCheckImages", upgDlStepOf<upgDlSegCheckImages>},
                             {"upgDlSegSetFlashUnitSize", upgDlStepOf<upgDlSegSetFlashUnitSize>},
                             {"upgDlSegGetPkgData", upgDlStepOf<upgDlSegGetPkgData>},
                         });
}

int32_t upgDlSegSetFlashUnitSize(UpgDlControl* ctrl)
{
    for (uint32_t i = 0; i < ctrl->mImgCount; ++i) {
        UpgDlImageRec& img = ctrl->mImg[i];
        // Without an erase size there is no unit, and a unit of 0 bytes would never finish the image.
        if (img.mEraseSize == 0) {
            upgLog(DBG_LEVEL_ERROR, "%s: erase size 0\n", img.mName);
            return -1;
        }
        // Rounds the minimum up to whole erase blocks. If the minimum were 1000 and the erase size
        // 300, blocks would be 1299 / 300 = 4 and the unit 1200. The 64-bit sum cannot wrap for a
        // large erase size, and the test below keeps the unit within the signed mFlashUnit.
        const uint64_t blocks = (static_cast<uint64_t>(UPG_SEG_MIN_UNIT) + img.mEraseSize - 1) / img.mEraseSize;
        const uint64_t unit = blocks * img.mEraseSize;
        if (unit > static_cast<uint64_t>(INT32_MAX)) {
            upgLog(DBG_LEVEL_ERROR, "%s: erase size %u too large\n", img.mName, img.mEraseSize);
            return -1;
        }
        img.mFlashUnit = static_cast<int32_t>(unit);
        upgLog(DBG_LEVEL_INFO, "%s: flash unit size:%d\n", img.mName, img.mFlashUnit);
    }
    return 0;
}

// Loops per image until mDone is set and its last unit has been handed over. A unit that is short
// or fails its digest is requested again from mFlashed; transfer errors and failed flash requests
// end the attempt at once.
int32_t upgDlSegGetPkgData(UpgDlControl* ctrl)
{
    if (upgDlCurlInit(ctrl, upgDlSegGetPkgCallback) != 0) {
        return -1;
    }
    for (uint32_t i = 0; i < ctrl->mImgCount; ++i) {
        ctrl->mCurImgIdx = static_cast<uint8_t>(i);
        UpgDlImageRec& img = ctrl->mImg[i];
        // Shared by all units of the image: a good unit does not refill it.
        int32_t budget = UPG_SEG_RETRY_BUDGET;
        while (!img.mDone) {
            upgDlCtrlReset(ctrl);
            if (upgDlReopenPkgSaveFile(ctrl) != 0) {
                upgLog(DBG_LEVEL_ERROR, "upgDlReopenPkgSaveFile failed");
                return endFetching(ctrl, -1);
            }
            // Forgets the bytes of a unit that was not flashed, so a retry starts at the last
            // flashed position.
            img.mDownloaded = img.mFlashed;
            const uint32_t offset = img.mDataOffset + static_cast<uint32_t>(img.mFlashed);
            const int64_t left = static_cast<int64_t>(img.mHeader.comp_size) - img.mDownloaded;
            // The last unit may be shorter: 2500 bytes in units of 1200 are requested as 1200,
            // 1200 and 100.
            ctrl->mRequestSize = static_cast<uint32_t>(std::min<int64_t>(img.mFlashUnit, left));
            int32_t result = upgDlGetPkgFromOffset(ctrl, offset, ctrl->mRequestSize);
            if (result != 0) {
                upgLog(DBG_LEVEL_ERROR, "upgDlGetPkgFromOffset failed");
                return endFetching(ctrl, result);
            }
            if (!upgDlGetFlag(ctrl, &ctrl->mIsRequestDone)) {
                // A unit that keeps arriving short spends the image's budget like a bad one.
                upgLog(DBG_LEVEL_ERROR, "upgDlGetPkgFromOffset return but request not done, re-request this unit");
                if (--budget == 0) {
                    return endFetching(ctrl, -1);
                }
                continue;
            }
            result = upgDlVerifyDataSha256(ctrl);
            if (result != 0) {
                // The callback sets mDone as soon as the last byte arrives, before the digest is
                // known. Left set, it would end the loop with the final unit unflashed.
                img.mDone = 0;
                upgLog(DBG_LEVEL_ERROR, "upgDlVerifyDataSha256 failed, re-request this unit %d\n", budget);
                if (--budget == 0) {
                    return endFetching(ctrl, result);
                }
                continue;
            }
            // Cleared before the request goes out; cleared afterwards, it could wipe out the
            // wake-up of a quick flash and leave the wait below hanging.
            upgDlSetFlag(ctrl, &img.mUnitFlashed, 0);
            result = upgDlRequestFlashData(ctrl);
            if (result != 0) {
                // No flash will answer a request that failed, so the flag goes back to its
                // finished state.
                upgDlSetFlag(ctrl, &img.mUnitFlashed, 1);
                upgLog(DBG_LEVEL_ERROR, "ERROR: LowMemMode: upgDlRequestFlashData failed");
                return endFetching(ctrl, result);
            }
            upgDownloadWait(ctrl, &img.mUnitFlashed);
            // A failed flash cancels the attempt: nothing more is fetched.
            if (upgDlCheckStatus() != 0) {
                return endFetching(ctrl, -1);
            }
        }
    }
    return endFetching(ctrl, 0);
}

// Stores one chunk of the current unit. As in the header fetch, kCallbackError also ends a
// complete request, and mIsRequestDone tells that end from a failure.
size_t upgDlSegGetPkgCallback(char* data, size_t size, size_t nmemb, void* userp)
{
    UpgDlControl* ctrl = static_cast<UpgDlControl*>(userp);
    UpgDlImageRec& img = ctrl->mImg[ctrl->mCurImgIdx];
    const size_t n = size * nmemb;
    if (upgCtrlGetStatus() == UPG_STATUS_CANCELLED) {
        upgLog(DBG_LEVEL_ERROR, "check upg status failed, download may be cancelled");
        return kCallbackError;
    }
    if (ctrl->mSaveFp == nullptr) {
        upgLog(DBG_LEVEL_ERROR, "package save path not inited");
        return kCallbackError;
    }
    const uint64_t arrived = static_cast<uint64_t>(ctrl->mDownloadedSize) + n;
    size_t k = n;
    // Bytes past the request are dropped: with 1200 requested, 1000 received and a chunk of 500, k
    // is 200 while arrived becomes 1500.
    if (arrived >= ctrl->mRequestSize) {
        k = ctrl->mDownloadedSize >= ctrl->mRequestSize ? 0 : ctrl->mRequestSize - ctrl->mDownloadedSize;
    }
    if (k > 0 && fwrite(data, 1, k, ctrl->mSaveFp) != k) {
        upgLog(DBG_LEVEL_ERROR, "ERROR: write size:%u failed\n", static_cast<uint32_t>(k));
        return kCallbackError;
    }
    // Moves the chunk out of the stdio buffer, so that other readers of the file see it before the
    // unit is checked and flashed.
    fflush(ctrl->mSaveFp);
    fsync(fileno(ctrl->mSaveFp));
    // Counts dropped bytes too and stops at UINT32_MAX instead of wrapping, whereas mDownloaded
    // grows by the stored bytes alone.
    ctrl->mDownloadedSize = static_cast<uint32_t>(std::min<uint64_t>(arrived, UINT32_MAX));
    img.mDownloaded += static_cast<int32_t>(k);
    if (img.mDownloaded - img.mFlashed < img.mFlashUnit && ctrl->mDownloadedSize < ctrl->mRequestSize) {
        return n;
    }
    upgLog(DBG_LEVEL_INFO, "LowMemMode:%s, downloaded(%d)/total(%u) --- %0.2f%%\n", img.mName, img.mDownloaded,
           img.mHeader.comp_size, img.mHeader.comp_size == 0 ? 0.0 : img.mDownloaded * 100.0 / img.mHeader.comp_size);
    if (ctrl->mDownloadedSize >= ctrl->mRequestSize) {
        upgDlSetFlag(ctrl, &ctrl->mIsRequestDone, 1);
        if (static_cast<uint32_t>(img.mDownloaded) >= img.mHeader.comp_size) {
            img.mDone = 1;
        }
        return kCallbackError;
    }
    upgLog(DBG_LEVEL_ERROR, "LowMemMode: WARNING: mIsrequestNoDone");
    return n;
}

// Flashes the pending unit on request and hands control back to upgDlSegGetPkgData. mFlashed moves
// on after success alone, so it stays the correct start of the next unit.
int32_t upgCtrlSegFlashPkgData(UpgDlControl* ctrl)
{
    // Tested first, since an index beyond mImgCount names no filled record to flash.
    if (ctrl->mCurImgIdx >= ctrl->mImgCount) {
        upgLog(DBG_LEVEL_ERROR, "no image %u to flash\n", ctrl->mCurImgIdx);
        upgCtrlSetStatus(UPG_STATUS_CANCELLED);
        upgDownloadWakeUp(ctrl, &ctrl->mImg[0].mUnitFlashed);
        return -1;
    }
    UpgDlImageRec& img = ctrl->mImg[ctrl->mCurImgIdx];
    const int32_t pending = img.mDownloaded - img.mFlashed;
    int32_t status = 0;
    // A full unit is flashed at once; a shorter rest is flashed when mDone says that no more will
    // come.
    if (pending >= img.mFlashUnit || img.mDone) {
        uint8_t last = 0;
        if (img.mDone) {
            // Set for the final unit of the final image: with 3 images, index 2 and mDone give 1,
            // while index 1 gives 0.
            last = (ctrl->mCurImgIdx + 1 == ctrl->mImgCount) ? 1 : 0;
        }
        const int32_t length = std::min(img.mFlashUnit, pending);
        status = upgCtrlSegCallQuellipProgram(&img, length, last);
        if (status != 0) {
            upgLog(DBG_LEVEL_ERROR, "upgCtrlSegCallQuellipProgram failed, cancel download");
            // Set before the wake-up below, so the fetching side finds the cancelled status when
            // its wait returns.
            upgCtrlSetStatus(UPG_STATUS_CANCELLED);
        } else {
            img.mFlashed += length;
        }
    } else {
        upgLog(DBG_LEVEL_INFO, "request more data, data size:%d, unit size:%d\n", pending, img.mFlashUnit);
    }
    upgLog(DBG_LEVEL_INFO, "updating %s total(%u)/downloaded(%d)/updated(%d)\n", img.mName, img.mHeader.comp_size,
           img.mDownloaded, img.mFlashed);
    // Reached after a failed flash as well; without it the fetching side would go on waiting.
    upgDownloadWakeUp(ctrl, &img.mUnitFlashed);
    return status;
}

// Runs the flashing program with the image name, the start offset, the length and the last-unit
// flag; a final unit of 100 bytes after 1200 flashed ones ends in "1200 100 1". The name must be
// in the partition map and pass the quoting before it becomes part of the command.
int32_t upgCtrlSegCallQuellipProgram(UpgDlImageRec* img, int32_t length, uint8_t last)
{
    if (!upgDlIsMappedImageName(img->mName)) {
        upgLog(DBG_LEVEL_ERROR, "refuse to flash image %.65s: not in the partition map\n", img->mName);
        return -1;
    }
    const auto name = shellWordQuoted(img->mName, ShellWord::Name);
    if (!name) {
        upgLog(DBG_LEVEL_ERROR, "refuse to flash image %.65s: not a plain name\n", img->mName);
        return -1;
    }
    char cmd[kCmdLen];
    const int n = snprintf(cmd, sizeof cmd, "quellip %s %d %d %d", name->c_str(), img->mFlashed, length, last);
    // snprintf returns the length it wanted, so 256 or more means a cut command, which could carry
    // a wrong offset or length and is not run.
    if (n < 0 || static_cast<size_t>(n) >= sizeof cmd) {
        upgLog(DBG_LEVEL_ERROR, "quellip command too long");
        return -1;
    }
    upgLog(DBG_LEVEL_INFO, "call quellip program: %s\n", cmd);
    const int status = quorid_exec(cmd, 0);
    upgLog(DBG_LEVEL_INFO, "quellip return: %d\n", status);
    return status;
}
