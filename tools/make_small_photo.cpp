// Writes a small photograph for the small-photo benchmark (bench/small_photo.sh):
//   make_small_photo PHOTO.jpg OUT.jpg [WIDTH HEIGHT]
// PHOTO is one of the shared real photographs (never copied into the project); OUT is a baseline
// 4:2:0 JPEG of WIDTH x HEIGHT (default 480 x 640, quality 90), the middle of the photo cut to
// that shape and shrunk by averaging the photo's pixels over each output pixel's area.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <jpeglib.h>
#include "tools/picture_writers/picture_writers.h"

namespace {

struct Photo {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

bool readPhoto(const char* path, Photo& photo) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);  // a broken photo ends the program with libjpeg's message
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    photo.width = int(info.output_width);
    photo.height = int(info.output_height);
    photo.rgb.resize(size_t(photo.width) * photo.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = photo.rgb.data() + size_t(info.output_scanline) * photo.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: make_small_photo PHOTO.jpg OUT.jpg [WIDTH HEIGHT]\n");
        return 2;
    }
    const int width = argc == 5 ? std::atoi(argv[3]) : 480;
    const int height = argc == 5 ? std::atoi(argv[4]) : 640;
    Photo photo;
    if (width <= 0 || height <= 0 || !readPhoto(argv[1], photo)) {
        std::fprintf(stderr, "make_small_photo: %s cannot be read\n", argv[1]);
        return 1;
    }
    // The largest area of the output's shape in the middle of the photo.
    int cutWidth = photo.width, cutHeight = photo.height;
    if (int64_t(photo.width) * height > int64_t(photo.height) * width)
        cutWidth = int(int64_t(photo.height) * width / height);
    else
        cutHeight = int(int64_t(photo.width) * height / width);
    const int left = (photo.width - cutWidth) / 2, top = (photo.height - cutHeight) / 2;

    JpegForm form{width, height};
    form.quality = 90;
    auto makeRow = [&](int y, uint8_t* row) {
        const int y0 = top + int(int64_t(y) * cutHeight / height);
        const int y1 = std::max(y0 + 1, top + int(int64_t(y + 1) * cutHeight / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = left + int(int64_t(x) * cutWidth / width);
            const int x1 = std::max(x0 + 1, left + int(int64_t(x + 1) * cutWidth / width));
            int64_t sum[3] = {0, 0, 0};
            for (int py = y0; py < y1; ++py)
                for (int px = x0; px < x1; ++px)
                    for (int c = 0; c < 3; ++c) sum[c] += photo.rgb[(size_t(py) * photo.width + px) * 3 + c];
            const int64_t count = int64_t(y1 - y0) * (x1 - x0);
            for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t((sum[c] + count / 2) / count);
        }
    };
    std::vector<uint8_t> bytes = encodeJpeg(form, makeRow);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "make_small_photo: %s cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
