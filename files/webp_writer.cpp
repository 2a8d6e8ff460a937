// The WebP writer: libwebp encodes the frame's blue-green-red rows and hands the bytes to
// WriteFile as it makes them. A lossless picture is encoded from the pixels themselves, never
// through the YUV planes of the lossy route, so reading it back gives the frame's bytes exactly.
#include "files/webp_writer.h"
#include <webp/encode.h>
#include "core/state.h"
#include "files/file_failure.h"

namespace {

int writeToHandle(const uint8_t* data, size_t size, const WebPPicture* picture) {
    HANDLE file = static_cast<HANDLE>(picture->custom_ptr);
    DWORD written = 0;
    return size <= 0xFFFFFFFFu && WriteFile(file, data, DWORD(size), &written, nullptr) && written == size;
}

bool failedBecause(WebPEncodingError error) {
    if (error == VP8_ENC_ERROR_BAD_WRITE) return fileFailure("could not write the whole file (is the disk full?)");
    if (error == VP8_ENC_ERROR_OUT_OF_MEMORY || error == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY)
        return fileFailure("out of memory");
    return fileFailure("the WebP encoder failed (error %d)", int(error));
}

}  // namespace

bool writeWebpPicture(HANDLE file, int quality) {
    pictureWidth = FRAME_WIDTH;
    pictureHeight = FRAME_HEIGHT;
    return writeWebpPictureOf(file, frameRef(*shownPicture), quality);
}

bool writeWebpPictureOf(HANDLE file, const PictureRef& source, int quality) {
    if (source.width > WEBP_MAX_DIMENSION || source.height > WEBP_MAX_DIMENSION)
        return fileFailure("a WebP picture may have at most %d pixels a side, not %d x %d", WEBP_MAX_DIMENSION,
                           source.width, source.height);
    bool lossless = quality == WEBP_LOSSLESS;
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, lossless ? 75.0f : float(quality)) || !WebPPictureInit(&picture))
        return fileFailure("the WebP encoder failed (wrong library version)");
    config.lossless = lossless;
    config.exact = lossless;
    picture.use_argb = lossless;
    picture.width = source.width;
    picture.height = source.height;
    if (!WebPPictureImportBGR(&picture, source.bytes, int(rowBytesOf(source)))) {
        WebPPictureFree(&picture);
        return fileFailure("out of memory");
    }
    picture.writer = writeToHandle;
    picture.custom_ptr = file;
    bool written = WebPEncode(&config, &picture);
    WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    return written || failedBecause(error);
}

bool writeWebpPicture(HANDLE file) { return writeWebpPicture(file, WEBP_LOSSLESS); }
