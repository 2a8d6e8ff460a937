// Warming the page's decoder up. The browser first runs WebAssembly through a quick baseline
// compiler and optimises a function only once it has done enough work, so the first photo a user
// opened was decoded and fitted by the slow code: a 12-megapixel JPEG took twice as long as the
// next one. Once the start screen shows, in idle time, the page calls zenvariWarmUp, which makes
// a small JPEG and decodes and fits it through the very routines a photo takes (libjpeg's, the
// vector routines, the resampler's route). Nothing of the program's state is touched.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "core/picture.h"
#include "files/fit_to_frame.h"
#include "files/jpeg_errors.h"

namespace {

constexpr int WARM_WIDTH = 1024;
constexpr int WARM_HEIGHT = 768;  // enough work for every routine to be optimised

// Writes a made-up picture (gradients and a ripple, so that the DCT has work) as a JPEG.
// Returns false when the library fails.
bool makeJpeg(std::vector<unsigned char>& jpeg) {
    jpeg_compress_struct encoder;
    JpegErrorTrap trap;
    encoder.err = trapJpegErrors(trap);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(trap.exitPoint)) {
        jpeg_destroy_compress(&encoder);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&encoder);
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = WARM_WIDTH;
    encoder.image_height = WARM_HEIGHT;
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 90, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    std::vector<unsigned char> row(size_t(WARM_WIDTH) * 3);
    while (encoder.next_scanline < encoder.image_height) {
        const int y = int(encoder.next_scanline);
        for (int x = 0; x < WARM_WIDTH; ++x) {
            row[size_t(x) * 3] = uint8_t(x / 4);
            row[size_t(x) * 3 + 1] = uint8_t(y / 3);
            row[size_t(x) * 3 + 2] = uint8_t((x * y) >> 6);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    jpeg.assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}

// Decodes the JPEG into blue-green-red-unused rows, as the program's reader asks, and fits them
// to a frame of its own.
void decodeAndFit(const std::vector<unsigned char>& jpeg) {
    jpeg_decompress_struct decoder;
    JpegErrorTrap trap;
    decoder.err = trapJpegErrors(trap);
    std::vector<uint8_t> frame(FRAME_BYTES);
    FrameResampler* volatile resampler = nullptr;
    if (setjmp(trap.exitPoint)) {
        if (resampler != nullptr) endResample(resampler);
        jpeg_destroy_decompress(&decoder);
        return;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, jpeg.data(), (unsigned long)jpeg.size());
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&decoder);
    constexpr int STRIP = 16;
    const size_t rowBytes = size_t(decoder.output_width) * 4 + ROW_SLACK_BYTES;
    std::vector<uint8_t> strip(rowBytes * STRIP, 0);
    resampler = beginResample(int(decoder.output_width), int(decoder.output_height), 4,
                              PictureRef{frame.data(), FRAME_WIDTH, FRAME_HEIGHT});
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW rows[STRIP];
        for (int k = 0; k < STRIP; ++k) rows[k] = &strip[rowBytes * size_t(k)];
        int count = int(jpeg_read_scanlines(&decoder, rows, STRIP));
        resampleRows(resampler, rows, count);
    }
    endResample(resampler);
    resampler = nullptr;
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
}

}  // namespace

extern "C" void zenvariWarmUp() {
    // Running short of memory here must not end the program: the warm-up is then skipped.
    setJpegLowMemoryExits(false);
    std::vector<unsigned char> jpeg;
    if (makeJpeg(jpeg)) decodeAndFit(jpeg);
    setJpegLowMemoryExits(true);
}
