// The WebP reader: libwebp decodes the picture whole into blue-green-red-alpha rows (of an
// animation, its first frame alone, placed on its canvas as the rows are fitted); transparency
// is laid over white in place and the rows are fitted.
#include <webp/decode.h>
#include <webp/demux.h>
#include <cstring>
#include "core/memory.h"
#include "files/file_failure.h"
#include "files/format_readers.h"
#include "files/jpeg_reader.h"
#include "files/picture_rows.h"
#include "files/upright_fit.h"

namespace {

// libwebp decodes a picture whole: our 4 bytes a pixel, its own 4 more for a lossless one, and
// the file itself. Larger pictures are refused so that opening one stays within about 256 MB.
constexpr int64_t WEBP_PIXEL_LIMIT = 16777216;

int orientationOf(WebPDemuxer* demux) {
    if (!honourExifOrientation || demux == nullptr) return UPRIGHT_AS_STORED;
    WebPChunkIterator chunk;
    int orientation = UPRIGHT_AS_STORED;
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        // Some writers keep the "Exif" and two zeros of a JPEG's block in front.
        const uint8_t* bytes = chunk.chunk.bytes;
        size_t size = chunk.chunk.size;
        orientation = size >= 6 && std::memcmp(bytes, "Exif\0\0", 6) == 0 ? exifOrientation(bytes, size)
                                                                          : tiffHeaderOrientation(bytes, size);
    }
    WebPDemuxReleaseChunkIterator(&chunk);
    return orientation;
}

// Lays every pixel with alpha below 255 over white, in place; the fourth byte is then unused.
void flattenRows(uint8_t* pixels, size_t count) {
    for (size_t k = 0; k < count; ++k, pixels += 4) {
        uint8_t alpha = pixels[3];
        if (alpha == 255) continue;
        for (int c = 0; c < 3; ++c) pixels[c] = overWhite(pixels[c], alpha);
    }
}

// The still picture, or an animation's first frame, into `pixels` (width x height x 4 bytes).
bool decodeStill(const uint8_t* bytes, size_t size, uint8_t* pixels, int width, int height, const char* failure) {
    size_t stride = size_t(width) * 4;
    if (WebPDecodeBGRAInto(bytes, size, pixels, stride * size_t(height), int(stride)) == nullptr)
        return fileFailure("%s", failure);
    return true;
}

// What is decoded (the picture, or an animation's first frame) and where it lies on the canvas.
// An animation starts from a transparent canvas, so around its first frame the picture is white.
struct WebpPlace {
    int canvasWidth;
    int canvasHeight;
    int left;
    int top;
    int width;
    int height;
    const uint8_t* bytes;  // the frame's own data
    size_t size;
};

// The first frame of an animation: its place and data. The frame alone is decoded, never the
// whole canvas, so a tiny frame on a huge canvas costs only the rows it is fitted in.
bool findFirstFrame(WebPDemuxer* demux, WebpPlace& place) {
    place.canvasWidth = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
    place.canvasHeight = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
    if (!pictureSizeAllowed("WebP", place.canvasWidth, place.canvasHeight)) return false;
    WebPIterator frame;
    bool found = WebPDemuxGetFrame(demux, 1, &frame) != 0;
    if (found) place = WebpPlace{place.canvasWidth, place.canvasHeight, frame.x_offset, frame.y_offset,
                                 frame.width, frame.height, frame.fragment.bytes, frame.fragment.size};
    WebPDemuxReleaseIterator(&frame);
    if (!found) return fileFailure("WebP animation has no frame that can be decoded");
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(place.bytes, place.size, &features) != VP8_STATUS_OK || features.width != place.width ||
        features.height != place.height)
        return fileFailure("WebP animation cannot be decoded");
    if (place.left < 0 || place.top < 0 || int64_t(place.left) + place.width > place.canvasWidth ||
        int64_t(place.top) + place.height > place.canvasHeight)
        return fileFailure("WebP animation frame lies outside its canvas");
    return wholePictureAllowed("WebP", place.width, place.height, WEBP_PIXEL_LIMIT);
}

// Hands the canvas rows to the fitting: white where the (flattened) frame does not cover them.
void fitCanvas(const WebpPlace& place, uint8_t* pixels, int orientation) {
    size_t frameRowBytes = size_t(place.width) * 4;
    bool whole = place.width == place.canvasWidth && place.height == place.canvasHeight;
    UprightFit* fit = beginUprightFit(place.canvasWidth, place.canvasHeight, orientation);
    PixelStrip strip{};
    if (!whole) beginPixelStrip(strip, place.canvasWidth);
    uint8_t* rows[PIXEL_STRIP_ROWS];
    for (int y = 0; y < place.canvasHeight; y += PIXEL_STRIP_ROWS) {
        int count = place.canvasHeight - y < PIXEL_STRIP_ROWS ? place.canvasHeight - y : PIXEL_STRIP_ROWS;
        for (int k = 0; k < count; ++k) {
            int j = y + k - place.top;
            if (whole) {
                rows[k] = pixels + size_t(j) * frameRowBytes;
                continue;
            }
            rows[k] = strip.rows[k];
            std::memset(rows[k], 255, size_t(place.canvasWidth) * 4);
            if (j >= 0 && j < place.height)
                std::memcpy(rows[k] + size_t(place.left) * 4, pixels + size_t(j) * frameRowBytes, frameRowBytes);
        }
        fitRows(fit, rows, count);
    }
    if (!whole) endPixelStrip(strip);
    finishUprightFit(fit);
}

}  // namespace

bool readWebpPicture(HANDLE file) {
    size_t size = 0;
    uint8_t* bytes = readWholeFile(file, LARGEST_WEBP_FILE, size);
    if (bytes == nullptr) return false;
    WebPData data{bytes, size};
    WebPDemuxer* demux = WebPDemux(&data);
    bool animated = demux != nullptr && (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
    WebpPlace place{};
    WebPBitstreamFeatures features;
    bool read = false;
    if (animated) {
        read = findFirstFrame(demux, place);
    } else if (WebPGetFeatures(bytes, size, &features) == VP8_STATUS_OK) {
        place = WebpPlace{features.width, features.height, 0, 0, features.width, features.height, bytes, size};
        read = wholePictureAllowed("WebP", place.width, place.height, WEBP_PIXEL_LIMIT);
    } else {
        fileFailure("not a WebP file libwebp can read");
    }
    int orientation = read ? orientationOf(demux) : UPRIGHT_AS_STORED;
    if (demux != nullptr) WebPDemuxDelete(demux);
    uint8_t* pixels = nullptr;
    if (read) {
        size_t frameBytes = size_t(place.width) * 4 * size_t(place.height);
        pixels = static_cast<uint8_t*>(allocateOrExit(frameBytes + ROW_SLACK_BYTES));
        std::memset(pixels + frameBytes, 0, ROW_SLACK_BYTES);
        read = decodeStill(place.bytes, place.size, pixels, place.width, place.height,
                           animated ? "WebP animation has no frame that can be decoded" : "WebP data cannot be decoded");
    }
    releaseBlock(bytes);
    if (read) {
        flattenRows(pixels, size_t(place.width) * place.height);
        fitCanvas(place, pixels, orientation);
    }
    releaseBlock(pixels);
    return read;
}
