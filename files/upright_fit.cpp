// The routes of an upright fitting: as stored, mirrored or upside down (rows fitted as they come),
// on the side (stored rows fitted as upright columns), and on the side but narrower than the frame
// (held whole, then walked upright).
#include "files/upright_fit.h"
#include <cstring>
#include "core/memory.h"
#include "core/state.h"
#include "files/file_failure.h"
#include "files/fit_target.h"

// Fits arriving rows to the frame by one of three routes, chosen once in beginUprightFit.
// Afterwards exactly one of resampler, turned and block is non-null, and the later calls test
// those pointers to find the route. The first two routes resample each batch as fitRows gets it;
// the block route only stores rows, and finishUprightFit resamples them all through
// resampleUpright. A fit ends in one call of finishUprightFit or abandonUprightFit, which frees
// it, so the pointer must not be used again.
struct UprightFit {
    int width;
    int height;
    int orientation;
    UprightWalk walk;
    PictureRef fitted;
    FrameResampler* resampler;
    TurnedResampler* turned;
    uint8_t* block;  // the whole stored picture, for the narrow pictures on their side
    int rowsIn;
};

namespace {

constexpr int PIXEL_BYTES = 4;
constexpr int UPRIGHT_STRIP_ROWS = 16;

template <int PIXEL_BYTES>
void mirrorPixels(uint8_t* row, int width) {
    uint8_t spare[PIXEL_BYTES];
    // The middle pixel of an odd width stays put: width 5 swaps 0 with 4 and 1 with 3. Widths 0
    // and 1 swap nothing.
    for (int left = 0, right = width - 1; left < right; ++left, --right) {
        uint8_t* a = row + size_t(left) * PIXEL_BYTES;
        uint8_t* b = row + size_t(right) * PIXEL_BYTES;
        std::memcpy(spare, a, PIXEL_BYTES);
        std::memcpy(a, b, PIXEL_BYTES);
        std::memcpy(b, spare, PIXEL_BYTES);
    }
}

void release(UprightFit* fit) {
    if (fit->resampler != nullptr) endResample(fit->resampler);
    if (fit->turned != nullptr) endTurnedResample(fit->turned);
    releaseBlock(fit->block);
    releaseBlock(fit);
}

}  // namespace

void mirrorRow(uint8_t* row, int width, int pixelBytes) {
    if (pixelBytes == 4) mirrorPixels<4>(row, width);
    else mirrorPixels<3>(row, width);
}

// Sixteen upright rows are gathered together, so a turned picture is read along its stored rows.
void resampleUpright(const uint8_t* block, const UprightWalk& walk, int pixelBytes, FrameResampler* resampler) {
    size_t rowBytes = size_t(walk.uprightWidth) * pixelBytes + ROW_SLACK_BYTES;
    uint8_t* strip = static_cast<uint8_t*>(allocateOrExit(rowBytes * UPRIGHT_STRIP_ROWS));
    // Zeroed so that the slack after each row, which the copies below never write, holds defined
    // bytes if the resampler reads past the last pixel.
    std::memset(strip, 0, rowBytes * UPRIGHT_STRIP_ROWS);
    const uint8_t* rows[UPRIGHT_STRIP_ROWS];
    for (int k = 0; k < UPRIGHT_STRIP_ROWS; ++k) rows[k] = strip + k * rowBytes;
    for (int first = 0; first < walk.uprightHeight; first += UPRIGHT_STRIP_ROWS) {
        int count = walk.uprightHeight - first < UPRIGHT_STRIP_ROWS ? walk.uprightHeight - first : UPRIGHT_STRIP_ROWS;
        const uint8_t* start = block + walk.origin + first * walk.stepY;
        for (int x = 0; x < walk.uprightWidth; ++x, start += walk.stepX) {
            const uint8_t* in = start;
            for (int k = 0; k < count; ++k, in += walk.stepY)
                std::memcpy(strip + k * rowBytes + size_t(x) * pixelBytes, in, size_t(pixelBytes));
        }
        resampleRows(resampler, rows, count);
    }
    releaseBlock(strip);
}

bool pictureSizeAllowed(const char* format, int64_t width, int64_t height) {
    constexpr int64_t LARGEST_SIDE = 65535;
    if (width < 1 || height < 1 || width > LARGEST_SIDE || height > LARGEST_SIDE)
        return fileFailure("%s size %lld x %lld out of range: a side may have 1 to %lld pixels", format,
                           static_cast<long long>(width), static_cast<long long>(height),
                           static_cast<long long>(LARGEST_SIDE));
    // Both sides are at most 65535 by now, so the product stays below 2^32 and cannot overflow
    // int64_t.
    if (width * height > picturePixelLimit())
        return fileFailure("picture of %lld x %lld pixels is too large", static_cast<long long>(width),
                           static_cast<long long>(height));
    return true;
}

bool wholePictureAllowed(const char* format, int64_t width, int64_t height, int64_t ownLimit) {
    if (!pictureSizeAllowed(format, width, height)) return false;
    if (width * height > ownLimit)
        return fileFailure("%s picture of %lld x %lld pixels is too large: at most %lld pixels", format,
                           static_cast<long long>(width), static_cast<long long>(height),
                           static_cast<long long>(ownLimit));
    return true;
}

UprightFit* beginUprightFit(int width, int height, int orientation) {
    if (orientation < 1 || orientation > 8) orientation = UPRIGHT_AS_STORED;
    UprightFit* fit = static_cast<UprightFit*>(allocateOrExit(sizeof(UprightFit)));
    *fit = UprightFit{width, height, orientation, uprightWalk(orientation, width, height, int64_t(width) * PIXEL_BYTES, PIXEL_BYTES),
                      PictureRef{nullptr, 0, 0}, nullptr, nullptr, nullptr, 0};
    fit->fitted = beginFitted(fit->walk.uprightWidth, fit->walk.uprightHeight);
    // Orientations 1 to 4 keep rows as rows. 3 and 4 are upside down, hence the flag; 2 and 3 are
    // mirrored, which fitRows does, so 3 gets both.
    if (orientation <= 4) {
        fit->resampler = beginResample(width, height, PIXEL_BYTES, fit->fitted, orientation == 3 || orientation == 4);
    } else if (height >= fit->fitted.width) {
        // On its side, the stored height is the upright width: with a fitted width of 240, a
        // picture of 240 stored rows or more comes here and one of 100 rows goes to the block.
        fit->turned = beginTurnedResample(width, height, PIXEL_BYTES, orientation == 6 || orientation == 7,
                                          orientation == 7 || orientation == 8, fit->fitted);
    } else {
        // No slack is needed after these rows, since resampleUpright copies them pixel by pixel
        // into strips that have their own.
        fit->block = static_cast<uint8_t*>(allocateOrExit(size_t(width) * height * PIXEL_BYTES));
    }
    return fit;
}

void fitRows(UprightFit* fit, uint8_t* const* rows, int count) {
    if (fit->resampler != nullptr) {
        if (fit->orientation == 2 || fit->orientation == 3)
            for (int k = 0; k < count; ++k) mirrorRow(rows[k], fit->width, PIXEL_BYTES);
        resampleRows(fit->resampler, rows, count);
    } else if (fit->turned != nullptr) {
        resampleStoredRows(fit->turned, rows, count);
    } else {
        size_t rowBytes = size_t(fit->width) * PIXEL_BYTES;
        // Rows past the stated height are dropped, so surplus rows cannot run past the end of
        // block.
        for (int k = 0; k < count && fit->rowsIn < fit->height; ++k, ++fit->rowsIn)
            std::memcpy(fit->block + size_t(fit->rowsIn) * rowBytes, rows[k], rowBytes);
    }
}

void finishUprightFit(UprightFit* fit) {
    if (fit->block != nullptr) {
        fit->resampler = beginResample(fit->walk.uprightWidth, fit->walk.uprightHeight, PIXEL_BYTES, fit->fitted);
        resampleUpright(fit->block, fit->walk, PIXEL_BYTES, fit->resampler);
    }
    if (fit->resampler != nullptr) endResample(fit->resampler);
    if (fit->turned != nullptr) endTurnedResample(fit->turned);
    // Cleared because release, called below, ends whatever resampler is still set and would end
    // these a second time.
    fit->resampler = nullptr;
    fit->turned = nullptr;
    if (!sizedReadActive()) {
        pictureWidth = fit->walk.uprightWidth;
        pictureHeight = fit->walk.uprightHeight;
    }
    finishFitted(false);
    release(fit);
}

void abandonUprightFit(UprightFit* fit) {
    // A null fit is accepted, for a read that failed before fitting began; abandonFitted runs
    // either way.
    if (fit != nullptr) release(fit);
    abandonFitted();
}
