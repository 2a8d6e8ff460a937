// The full-size path: reading at another size through the readers' own fitting, the effects'
// sized procedures, and whole-picture turns.
#include "files/full_size.h"
#include <cstdlib>
#include <cstring>
#include <utility>
#include "core/memory.h"
#include "core/row_bands.h"
#include "effects/pinch_warp.h"
#include "effects/tweeny.h"
#include "files/file_failure.h"
#include "files/fit_target.h"
#include "files/fit_to_frame.h"
#include "files/open_save.h"

namespace {

constexpr long LARGEST_SIDE = 65535;

// A side of "WxH": digits only, 1 to 65535.
bool parseSide(const std::string& text, int& side) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > LARGEST_SIDE) return false;
    side = int(value);
    return true;
}

void beginRead(const OutputSize& size) {
    beginSizedRead(size.kind != OutputSizeKind::Sized, size.width, size.height);
}

bool endRead(bool read, PictureRef& picture) {
    PictureRef made = endSizedRead();
    if (!read || made.bytes == nullptr) {
        releaseBlock(made.bytes);
        return false;
    }
    picture = made;
    return true;
}

// Tiles keep both the rows read and the rows written in the cache while a quarter turn walks
// down the columns of one of them.
constexpr int TURN_TILE = 64;

// Output rows [firstRow, endRow) of a quarter turn of `from` (clockwise or not) into `to`.
void turnQuarterRows(const PictureRef& from, const PictureRef& to, bool clockwise, int firstRow, int endRow) {
    for (int tileY = firstRow; tileY < endRow; tileY += TURN_TILE) {
        int tileEndY = tileY + TURN_TILE < endRow ? tileY + TURN_TILE : endRow;
        for (int tileX = 0; tileX < to.width; tileX += TURN_TILE) {
            int tileEndX = tileX + TURN_TILE < to.width ? tileX + TURN_TILE : to.width;
            for (int y = tileY; y < tileEndY; ++y) {
                uint8_t* out = pixelAt(to, tileX, y);
                for (int x = tileX; x < tileEndX; ++x, out += 3) {
                    // Clockwise, source (sx, sy) goes to (H - 1 - sy, sx); anticlockwise to (sy, W - 1 - sx).
                    int sx = clockwise ? y : from.width - 1 - y;
                    int sy = clockwise ? from.height - 1 - x : x;
                    std::memcpy(out, pixelAt(from, sx, sy), 3);
                }
            }
        }
    }
}

void turnHalfRows(const PictureRef& from, const PictureRef& to, int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
        const uint8_t* in = pixelAt(from, from.width - 1, from.height - 1 - y);
        uint8_t* out = pixelAt(to, 0, y);
        for (int x = 0; x < to.width; ++x, in -= 3, out += 3) std::memcpy(out, in, 3);
    }
}

}  // namespace

bool parseOutputSize(const std::string& text, OutputSize& size, std::string& error) {
    if (text == "frame") {
        size = OutputSize{OutputSizeKind::Frame, FRAME_WIDTH, FRAME_HEIGHT};
        return true;
    }
    if (text == "original") {
        size = OutputSize{OutputSizeKind::Original, 0, 0};
        return true;
    }
    size_t cross = text.find('x');
    int width = 0, height = 0;
    if (cross == std::string::npos || !parseSide(text.substr(0, cross), width) ||
        !parseSide(text.substr(cross + 1), height)) {
        error = "'" + text + "' is not frame, original or WxH with sides of 1 to 65535";
        return false;
    }
    if (int64_t(width) * height > picturePixelLimit()) {
        error = "'" + text + "' has more pixels than a picture may have";
        return false;
    }
    size = OutputSize{OutputSizeKind::Sized, width, height};
    return true;
}

PictureRef allocatePicture(int width, int height) {
    PictureRef picture{nullptr, width, height};
    picture.bytes = static_cast<uint8_t*>(allocatePictureBytes(byteCountOf(picture)));
    return picture;
}

void releasePicture(PictureRef& picture) {
    releaseBlock(picture.bytes);
    picture.bytes = nullptr;
}

bool readPictureAt(const WCHAR* name, const OutputSize& size, PictureRef& picture) {
    beginRead(size);
    bool read = readPictureFile(name);
    return endRead(read, picture);
}

bool readPictureBytesAt(std::vector<BYTE> bytes, const OutputSize& size, PictureRef& picture) {
    beginRead(size);
    bool read = readPictureBytes(std::move(bytes));
    return endRead(read, picture);
}

PictureRef fitPicture(const PictureRef& picture, int width, int height) {
    PictureRef fitted = allocatePicture(width, height);
    FrameResampler* resampler = beginResample(picture.width, picture.height, 3, fitted);
    for (int y = 0; y < picture.height; ++y) resampleRow(resampler, pixelAt(picture, 0, y));
    endResample(resampler);
    return fitted;
}

namespace {

// Tweeny's last frame, with the second picture fitted to the first's size first (a copy when it
// has that size already).
void fadeAt(const PictureRef& second, const PictureRef& picture, const PictureRef& shown) {
    PictureRef fitted = fitPicture(second, picture.width, picture.height);
    tweenyLastFrameAt(picture, fitted, shown);
    releasePicture(fitted);
}

}  // namespace

bool applyEffectAt(const EffectAtSize& run, PictureRef& picture) {
    if (run.effect == nullptr) return true;
    if (run.effect->kind == EffectKind::Fade && run.second.bytes == nullptr)
        return fileFailure("%s", "Tweeny needs its second picture");
    if (run.effect->kind == EffectKind::MakeUp) {
        // The sticker is burnt into the picture itself, as Apply burns it into the frame.
        burnInStickerAt(picture, run.sticker, run.stickerSize, run.tapX, run.tapY);
        return true;
    }
    PictureRef shown = allocatePicture(picture.width, picture.height);
    // The output starts as the picture read, as the frame's shown picture does after an open:
    // an effect that writes only some pixels (Gemboss leaves its border) shows the photo there.
    std::memcpy(shown.bytes, picture.bytes, byteCountOf(picture));
    switch (run.effect->kind) {
        case EffectKind::Pattern: run.effect->effectAt(picture, shown); break;
        case EffectKind::Pinch: pinchWarpAt(picture, shown, run.tapX, run.tapY); break;
        case EffectKind::Fade: fadeAt(run.second, picture, shown); break;
        case EffectKind::MakeUp: break;
    }
    releasePicture(picture);
    picture = shown;
    return true;
}

bool changePictureAt(const EffectAtSize& run, int quarterTurns, PictureRef& picture) {
    if (!applyEffectAt(run, picture)) return false;
    turnWholePicture(picture, quarterTurns);
    return true;
}

bool makePictureAt(const WCHAR* name, const OutputSize& size, const EffectAtSize& run, int quarterTurns,
                   PictureRef& picture, FullSizeProgress progress, void* context) {
    constexpr int STEPS = 3;
    auto goOn = [&](int done) { return progress == nullptr || progress(context, done, STEPS); };
    auto cancel = [&] {
        releasePicture(picture);
        return fileFailure("%s", CANCELLED_REASON);
    };
    if (!readPictureAt(name, size, picture)) return false;
    if (!goOn(1)) return cancel();
    if (!applyEffectAt(run, picture)) {
        releasePicture(picture);
        return false;
    }
    if (!goOn(2)) return cancel();
    turnWholePicture(picture, quarterTurns);
    if (!goOn(3)) return cancel();
    return true;
}

void turnWholePicture(PictureRef& picture, int quarterTurns) {
    quarterTurns &= 3;
    if (quarterTurns == 0) return;
    const PictureRef from = picture;
    const bool quarter = quarterTurns != 2;
    PictureRef to = quarter ? allocatePicture(from.height, from.width) : allocatePicture(from.width, from.height);
    forEachRowBand(to.width, to.height, [&](int firstRow, int endRow) {
        if (quarter) turnQuarterRows(from, to, quarterTurns == 1, firstRow, endRow);
        else turnHalfRows(from, to, firstRow, endRow);
    });
    releasePicture(picture);
    picture = to;
}
