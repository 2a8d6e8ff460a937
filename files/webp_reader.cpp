// The WebP reader: libwebp decodes the picture whole into blue-green-red-alpha rows (an
// animation's first frame through the animation decoder, on its canvas); transparency is laid
// over white in place and the rows are fitted.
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

// The still picture into `pixels` (width x height x 4 bytes).
bool decodeStill(const uint8_t* bytes, size_t size, uint8_t* pixels, int width, int height) {
    size_t stride = size_t(width) * 4;
    if (WebPDecodeBGRAInto(bytes, size, pixels, stride * size_t(height), int(stride)) == nullptr)
        return fileFailure("WebP data cannot be decoded");
    return true;
}

// An animation's first frame as it shows on the canvas (red-green-blue-alpha, turned to
// blue-green-red-alpha here).
bool decodeFirstFrame(const uint8_t* bytes, size_t size, uint8_t* pixels, int width, int height) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return fileFailure("WebP animation decoder unavailable");
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    WebPData data{bytes, size};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) return fileFailure("WebP animation cannot be decoded");
    uint8_t* frame = nullptr;
    int timestamp = 0;
    bool decoded = WebPAnimDecoderGetNext(decoder, &frame, &timestamp) && frame != nullptr;
    if (decoded) std::memcpy(pixels, frame, size_t(width) * height * 4);
    WebPAnimDecoderDelete(decoder);
    return decoded || fileFailure("WebP animation has no frame that can be decoded");
}

}  // namespace

bool readWebpPicture(HANDLE file) {
    size_t size = 0;
    uint8_t* bytes = readWholeFile(file, LARGEST_WEBP_FILE, size);
    if (bytes == nullptr) return false;
    WebPBitstreamFeatures features;
    WebPData data{bytes, size};
    WebPDemuxer* demux = WebPDemux(&data);
    bool animated = demux != nullptr && (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
    int width = 0, height = 0;
    bool known = false;
    if (animated) {
        width = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
        height = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
        known = true;
    } else if (WebPGetFeatures(bytes, size, &features) == VP8_STATUS_OK) {
        width = features.width;
        height = features.height;
        known = true;
    }
    bool read = known ? pictureSizeAllowed("WebP", width, height) : fileFailure("not a WebP file libwebp can read");
    int orientation = read ? orientationOf(demux) : UPRIGHT_AS_STORED;
    if (demux != nullptr) WebPDemuxDelete(demux);
    uint8_t* pixels = nullptr;
    if (read) {
        size_t rowBytes = size_t(width) * 4;
        pixels = static_cast<uint8_t*>(allocateOrExit(rowBytes * size_t(height) + ROW_SLACK_BYTES));
        std::memset(pixels + rowBytes * size_t(height), 0, ROW_SLACK_BYTES);
        read = animated ? decodeFirstFrame(bytes, size, pixels, width, height)
                        : decodeStill(bytes, size, pixels, width, height);
    }
    releaseBlock(bytes);
    if (read) {
        size_t rowBytes = size_t(width) * 4;
        flattenRows(pixels, size_t(width) * height);
        UprightFit* fit = beginUprightFit(width, height, orientation);
        uint8_t* rows[PIXEL_STRIP_ROWS];
        for (int y = 0; y < height; y += PIXEL_STRIP_ROWS) {
            int count = height - y < PIXEL_STRIP_ROWS ? height - y : PIXEL_STRIP_ROWS;
            for (int k = 0; k < count; ++k) rows[k] = pixels + size_t(y + k) * rowBytes;
            fitRows(fit, rows, count);
        }
        finishUprightFit(fit);
    }
    releaseBlock(pixels);
    return read;
}
