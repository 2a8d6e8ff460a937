/*
 * Makes the pictures and files that the file tests feed to the program, and the plain results they
 * compare against. Pictures travel as blocks of packed blue, green, red bytes: generators or
 * library decoders fill them, encoders turn them into files, and a simple floating-point-weighted
 * resampler gives the frame the program is expected to show. Other helpers open a path and hand
 * its handle to a reader or writer, or build Exif data and its upright picture. The fixture resets
 * the program's shared state around each test and gives it a temporary folder, which is removed
 * afterwards.
 */
#include "tests/files/files_fixtures.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include "core/state.h"
#include "files/open_save.h"
#include "platform/text.h"
#include "tests/support/program.h"
#include <jpeglib.h>  // after the platform header: its TRUE and FALSE are macros
#if ZENVARI_MORE_FORMATS
#include <png.h>
#include <webp/decode.h>
#endif

// A smooth picture with small ripples. The terms are chosen to stay within a byte without
// clamping: blue reaches at most 40 + 180 + 20 = 240, green 245 and red 255.
Block gradientBlock(int width, int height) {
    Block block{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = block.at(x, y);
            double u = double(x) / width, v = double(y) / height;
            p[0] = uint8_t(40 + 180 * u * v + 20 * std::sin(x * 0.21));
            p[1] = uint8_t(30 + 200 * v + 15 * std::cos(y * 0.17));
            p[2] = uint8_t(250 - 220 * u + ((x / 7 + y / 5) % 2) * 5);
        }
    }
    return block;
}

// The same seed gives the same bytes on every run, so a test can make the picture again instead of
// keeping it.
Block noiseBlock(int width, int height, uint32_t seed) {
    Block block{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (uint8_t& byte : block.bytes) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        byte = uint8_t(seed >> 24);
    }
    return block;
}

// The rectangle must lie wholly inside the block; nothing is clipped.
Block cropBlock(const Block& block, int x, int y, int width, int height) {
    Block crop{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (int r = 0; r < height; ++r)
        std::memcpy(crop.at(0, r), block.at(x, y + r), size_t(width) * 3);
    return crop;
}

// Rows are read from the argument and written to the copy, so none is overwritten before it is
// used. Flipping twice gives the block back.
Block flipRows(const Block& block) {
    Block flipped = block;
    for (int r = 0; r < block.height; ++r)
        std::memcpy(flipped.at(0, r), block.at(0, block.height - 1 - r), size_t(block.width) * 3);
    return flipped;
}

Block frameAsBlock(const PictureBuffer& picture) {
    return Block{FRAME_WIDTH, FRAME_HEIGHT, std::vector<uint8_t>(picture.bytes, picture.bytes + FRAME_BYTES)};
}

namespace {

// Peak 1 at zero, falling evenly to 0 at a distance of 1: a distance of 0.25 gives 0.75.
double triangle(double x) {
    if (x < -1.0) return 0.0;
    if (x < 0.0) return x + 1.0;
    if (x < 1.0) return 1.0 - x;
    return 0.0;
}

// weights[k] belongs to source sample i0 + k, and i1 is one past the last. plainTable makes the
// weights add up to 16384, which stands for 1.
struct PlainTable {
    int i0, i1;
    std::vector<int> weights;
};

struct PlainAxis {
    double s, scale, support;
};

// When shrinking, the filter widens with the ratio so that no source sample is skipped; when
// enlarging it keeps a reach of 1. From 480 to 240, s is 0.5 and scale and support are 2; from 120
// to 240, s is 2 and both are 1.
PlainAxis plainAxis(int n, int size) {
    double s = double(n) / size;
    double inv = 1.0 / s;
    double scale = inv < 1.0 ? 1.0 : inv;
    return {s, scale, scale * 1.0};
}

// Worked example, 480 to 240 with centre 1.0: samples 0 to 2 weigh 0.75, 0.75 and 0.25, which
// scale and round to 7022, 7022 and 2341. Their sum is 16385, so the middle one drops to 7021.
PlainTable plainTable(const PlainAxis& axis, double cen, int len, bool trim) {
    PlainTable t{int(cen - axis.support + 0.5), int(axis.support + cen + 0.5), {}};
    if (t.i0 < 0) t.i0 = 0;
    if (t.i1 > len) t.i1 = len;
    // Dividing by the sum of the weights in reach keeps the brightness at the borders, where part
    // of the filter falls outside the picture.
    double den = 0.0;
    for (int i = t.i0; i < t.i1; ++i) den += triangle((i + 0.5 - cen) / axis.scale);
    double sc = 16384.0 / den;
    for (int i = t.i0; i < t.i1; ++i)
        t.weights.push_back(int(std::floor(sc * triangle((i + 0.5 - cen) / axis.scale) + 0.5)));
    // i0 and i1 move along with the removed weights, so that weights[i - i0] still names the right
    // sample. This comes before the correction, which is confined to the samples that remain.
    if (trim) {
        while (t.weights.front() == 0) {
            t.weights.erase(t.weights.begin());
            ++t.i0;
        }
        while (t.weights.back() == 0) {
            t.weights.pop_back();
            --t.i1;
        }
    }
    int sum = 0;
    for (int w : t.weights) sum += w;
    // Rounding can leave the sum slightly off. The difference goes to the sample nearest the
    // centre, so an even area keeps its exact value.
    if (sum != 16384) {
        int c = int(cen + 0.5);
        if (c < t.i0) c = t.i0;
        else if (c >= t.i1) c = t.i1 - 1;
        t.weights[c - t.i0] += 16384 - sum;
    }
    return t;
}

}  // namespace

PictureBuffer referenceResample(const Block& block) {
    Block fitted = referenceResampleTo(block, FRAME_WIDTH, FRAME_HEIGHT);
    PictureBuffer out;
    std::memcpy(out.bytes, fitted.bytes.data(), FRAME_BYTES);
    return out;
}

// Each source row in reach is filtered across, then added with its row weight. Doing this afresh
// for each output row is slow but leaves no stored rows to get out of step. The intermediate
// rounding is part of the result, so exact comparisons depend on it.
Block referenceResampleTo(const Block& block, int width, int height) {
    PlainAxis xAxis = plainAxis(width, block.width);
    PlainAxis yAxis = plainAxis(height, block.height);
    std::vector<PlainTable> columns;
    // Adding 0.5 takes the middle of the output pixel, and dividing by s carries it back to source
    // coordinates.
    for (int bx = 0; bx < width; ++bx)
        columns.push_back(plainTable(xAxis, (bx + 0.5) / xAxis.s, block.width, true));
    const int rowBytes = 3 * width;
    Block out{width, height, std::vector<uint8_t>(size_t(rowBytes) * height)};
    for (int by = 0; by < height; ++by) {
        PlainTable rows = plainTable(yAxis, (by + 0.5) / yAxis.s, block.height, false);
        std::vector<int32_t> acc(rowBytes, 0);
        for (int r = rows.i0; r < rows.i1; ++r) {
            for (int bx = 0; bx < width; ++bx) {
                for (int c = 0; c < 3; ++c) {
                    int32_t sum = 128;
                    for (int i = columns[bx].i0; i < columns[bx].i1; ++i)
                        sum += columns[bx].weights[i - columns[bx].i0] * block.at(i, r)[c];
                    // Dropping 8 of the 14 fraction bits leaves 6, so 255 becomes 16320 and fits
                    // in 16 bits. The 128 in the starting sum rounds to nearest.
                    int16_t v = int16_t(sum >> 8);
                    acc[bx * 3 + c] += rows.weights[r - rows.i0] * v;
                }
            }
        }
        for (int j = 0; j < rowBytes; ++j) {
            // The 6 bits left and the 14 of the row weights make 20; 524288 is half of that unit.
            // The largest total, 16320 * 16384, still fits in 32 bits.
            int32_t value = (acc[j] + 524288) >> 20;
            out.bytes[size_t(by) * rowBytes + j] = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
    return out;
}

#if ZENVARI_MORE_FORMATS
// Asks the library for blue, green, red order, the order of a Block. A file that cannot be decoded
// gives an empty block.
Block decodePngPlain(const std::vector<uint8_t>& file) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    image.format = PNG_FORMAT_BGR;
    Block block{int(image.width), int(image.height), std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, block.bytes.data(), 0, nullptr)) return {};
    return block;
}

Block decodeWebpPlain(const std::vector<uint8_t>& file) {
    Block block;
    uint8_t* decoded = WebPDecodeBGR(file.data(), file.size(), &block.width, &block.height);
    if (decoded == nullptr) return {};
    // The pixels are copied first because the library owns the decoded buffer, which is released
    // on the next line.
    block.bytes.assign(decoded, decoded + size_t(block.width) * block.height * 3);
    WebPFree(decoded);
    return block;
}
#endif

Block decodeJpegPlain(const std::vector<uint8_t>& file) {
    jpeg_decompress_struct decoder;
    jpeg_error_mgr errors;
    // The standard handler ends the process on a fatal error, so this decoder is for files known
    // to be valid. It must be in place before the decoder is created.
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, file.data(), file.size());
    jpeg_read_header(&decoder, TRUE);
    jpeg_start_decompress(&decoder);
    // The output size and component count are settled once decompression has started, so they are
    // read after that call.
    Block block{int(decoder.output_width), int(decoder.output_height), {}};
    block.bytes.resize(size_t(block.width) * block.height * 3);
    std::vector<uint8_t> row(size_t(block.width) * decoder.output_components);
    while (decoder.output_scanline < decoder.output_height) {
        int y = int(decoder.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&decoder, rows, 1);
        for (int x = 0; x < block.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // A grey sample goes into the three channels alike; for colour, 2 - c turns the
                // library's red, green, blue around.
                int sample = decoder.output_components == 1 ? row[x] : row[3 * x + 2 - c];
                block.at(x, y)[c] = uint8_t(sample);
            }
        }
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return block;
}

// The size in `form` is overwritten with the block's, so callers choose only the other settings. A
// grey JPEG takes the green channel as its brightness.
std::vector<uint8_t> jpegOf(const Block& block, JpegForm form) {
    form.width = block.width;
    form.height = block.height;
    return encodeJpeg(form, [&](int y, uint8_t* row) {
        for (int x = 0; x < block.width; ++x) {
            const uint8_t* pixel = block.at(x, y);
            if (form.colours == JpegColours::Grey) row[x] = pixel[1];
            else row[3 * x] = pixel[2], row[3 * x + 1] = pixel[1], row[3 * x + 2] = pixel[0];
        }
    });
}

std::vector<uint8_t> cmykJpeg(int width, int height, const uint8_t cmyk[4], JpegColours colours) {
    return encodeJpeg({.width = width, .height = height, .colours = colours, .quality = 100}, [&](int, uint8_t* row) {
        for (int x = 0; x < width; ++x) std::memcpy(row + 4 * x, cmyk, 4);
    });
}

std::string photoPath(const char* name) { return std::string(ZENVARI_PHOTOS_DIR) + "/" + name; }

bool photosAvailable() { return std::filesystem::exists(photoPath("photo_wood_2560x1920_base422_exifonly.jpg")); }

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The stream closes on return, so the bytes can be read back at once.
void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::wstring wide(const std::string& text) { return fromUtf8(text); }

// Zero means identical frames. Bytes are widened to int so that the difference can be negative
// before its size is taken.
int largestDifference(const PictureBuffer& a, const PictureBuffer& b) {
    int largest = 0;
    for (int i = 0; i < FRAME_BYTES; ++i) largest = std::max(largest, std::abs(int(a.bytes[i]) - int(b.bytes[i])));
    return largest;
}

void FilesTest::SetUp() {
    resetProgram();
    // mkdtemp replaces the X characters in place, so the name has to be a writable array.
    char name[] = "/tmp/zenvari-files-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
}

void FilesTest::TearDown() {
    resetProgram();
    std::filesystem::remove_all(folder);
}

bool readPicturePath(const std::string& path) {
    return readPictureFile(wide(path).c_str());
}

bool readPathWith(bool (*reader)(HANDLE), const std::string& path) {
    std::wstring name = wide(path);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Records a failure and goes on, since the ASSERT forms cannot be used in a function that
    // returns a value.
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    bool read = reader(file);
    CloseHandle(file);
    return read;
}

// An existing file is emptied first, and the handle is closed before returning so the caller can
// read the result.
bool writePathWith(bool (*writer)(HANDLE), const std::string& path) {
    std::wstring name = wide(path);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool written = writer(file);
    CloseHandle(file);
    return written;
}

// An Exif block as cameras write it: "Exif", two zeros, a TIFF header in the given byte order
// and IFD0 with a camera-maker entry before the orientation entry.
std::vector<uint8_t> exifPayload(int orientation, bool bigEndian) {
    std::vector<uint8_t> bytes = {'E', 'x', 'i', 'f', 0, 0};
    auto put16 = [&](uint32_t v) {
        bytes.push_back(uint8_t(bigEndian ? v >> 8 : v));
        bytes.push_back(uint8_t(bigEndian ? v : v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        // The halves change places as well as the bytes, so the four bytes come out fully in the
        // chosen order.
        if (bigEndian) put16(v >> 16), put16(v & 0xFFFF);
        else put16(v & 0xFFFF), put16(v >> 16);
    };
    put16(bigEndian ? 0x4D4D : 0x4949);  // "MM" or "II"
    put16(42);
    put32(8);  // IFD0 right after the header
    put16(2);
    // Offsets count from the TIFF header, not from "Exif": 8 for the header, 2 for the count, 2 *
    // 12 for the entries and 4 for the next-IFD field make 38.
    put16(0x010F), put16(2), put32(6), put32(38);  // Make, ASCII, 6 bytes at offset 38
    // A single 16-bit value sits in the first half of the four-byte value field; the last zero
    // fills the other half.
    put16(0x0112), put16(3), put32(1), put16(uint32_t(orientation)), put16(0);
    put32(0);  // no next IFD
    // The length 6 takes in the closing zero, matching the count in the entry.
    for (char c : std::string("Maker", 6)) bytes.push_back(uint8_t(c));
    return bytes;
}

// The file with an APP1 marker holding `payload` right after its start-of-image marker.
std::vector<uint8_t> withApp1(std::vector<uint8_t> file, const std::vector<uint8_t>& payload) {
    // The length field counts its own two bytes but not the marker, and is big-endian whatever the
    // payload's order. The 50 bytes of exifPayload give 52, stored as 00 34.
    size_t length = payload.size() + 2;
    std::vector<uint8_t> segment = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    file.insert(file.begin() + 2, segment.begin(), segment.end());
    return file;
}

// The stored picture turned or mirrored as an Exif orientation says, pixel by pixel.
Block uprightBlock(const Block& stored, int orientation) {
    int w = stored.width, h = stored.height;
    bool across = orientation >= 5;
    Block upright{across ? h : w, across ? w : h, std::vector<uint8_t>(stored.bytes.size())};
    for (int y = 0; y < upright.height; ++y) {
        for (int x = 0; x < upright.width; ++x) {
            int sx = x, sy = y;
            // Finds the stored pixel for each upright one. With orientation 6 and a 4 x 3 picture,
            // the result is 3 x 4 and its top left pixel comes from stored (0, 2), the bottom
            // left. Orientation 1 and unknown values copy unchanged.
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = h - 1 - x; break;
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;
            case 8: sx = w - 1 - y, sy = x; break;
            }
            std::memcpy(upright.at(x, y), stored.at(sx, sy), 3);
        }
    }
    return upright;
}


// Judges by content, whatever the file's extension. A BMP counts only at the exact size of a
// written frame, 54 + 230400 bytes; one of another size is "other".
std::string writtenFormatOfFile(const std::string& path) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    auto startsWith = [&](const char* start, size_t length, size_t at = 0) {
        return bytes.size() >= at + length && std::memcmp(bytes.data() + at, start, length) == 0;
    };
    if (startsWith("\xFF\xD8\xFF", 3)) return "JPEG";
    if (bytes.size() == 230454 && startsWith("BM", 2)) return "BMP";
    if (startsWith("\x89PNG\r\n\x1A\n", 8)) return "PNG";
    if (startsWith("RIFF", 4) && startsWith("WEBP", 4, 8)) return "WebP";
    return "other";
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted to let tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}
