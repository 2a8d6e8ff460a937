// The test-picture writers: each library used plainly, with its own defaults where the form
// does not say otherwise.
#include "tools/picture_writers/format_writers.h"
#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Keeps the low byte of each sample and does no scaling, so the picture must already hold values
// of 0 to 255: a sample of 512 would come out as 0. The WebP writers take their input through
// here.
std::vector<uint8_t> eightBitRgba(const RgbaPicture& picture) {
    std::vector<uint8_t> bytes(picture.samples.size());
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(picture.samples[k]);
    return bytes;
}

// Reports success when every byte was accepted and the close succeeded too, since buffered data
// may reach the disk, and fail there, as late as the close.
bool writeBytes(const std::string& path, const uint8_t* bytes, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool whole = std::fwrite(bytes, 1, size, file) == size;
    // The close stands first in the condition so that it also runs after a short write; the other
    // way round, a failed write would leave the file open.
    return std::fclose(file) == 0 && whole;
}

}  // namespace

// Red is a horizontal ramp with grain, green a vertical ramp, blue a diagonal ramp repeating every
// 64 pixels, and the fourth sample alpha. The noise starts from a fixed seed and runs in row
// order, so equal arguments give equal pictures on every call. Samples span 0 to 2^bits - 1 and
// must fit 16 bits.
RgbaPicture patternPicture(int width, int height, int bits, bool alpha) {
    RgbaPicture picture{width, height, bits, std::vector<uint16_t>(size_t(width) * height * 4)};
    uint32_t largest = (1u << bits) - 1;
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 2^32, which the generator relies on. The grain is taken
            // from bit 16 upwards, because the low bits of such a generator repeat after short
            // periods.
            noise = noise * 1103515245u + 12345u;
            uint32_t grain = (noise >> 16) % 17;
            uint16_t* p = picture.at(x, y);
            // The grain of 0 to 16 is scaled to the depth: at 10 bits the step is 1023 / 255 = 4,
            // below 8 bits it is 0 and the ramp stays smooth. The sum wraps instead of clamping:
            // at 8 bits, a ramp value of 250 with grain 10 gives 260 % 256 = 4. The width test
            // avoids dividing by zero in a picture one pixel wide.
            p[0] = uint16_t((uint64_t(x) * largest / (width > 1 ? width - 1 : 1) + grain * (largest / 255)) % (largest + 1));
            p[1] = uint16_t(uint64_t(y) * largest / (height > 1 ? height - 1 : 1));
            p[2] = uint16_t(uint64_t((x + y) % 64) * largest / 63);
            // Without alpha the sample is fully opaque at the picture's own depth, for example
            // 1023 at 10 bits, not 255.
            p[3] = uint16_t(alpha ? (uint64_t((x * 7 + y * 3) % 256) * largest / 255) : largest);
        }
    return picture;
}

// Red, green, blue and white quarters in reading order, so that a turned or mirrored result shows
// which orientation was applied.
RgbaPicture quarterPicture(int width, int height) {
    static const uint16_t COLOURS[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    RgbaPicture picture{width, height, 8, std::vector<uint16_t>(size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The two comparisons form an index of 0 to 3: the lower half adds 2, the right half
            // adds 1. With an odd side the extra row or column goes to the lower or right
            // quarters; at width 5 the left ones get 2 columns and the right ones 3.
            const uint16_t* colour = COLOURS[(y >= height / 2) * 2 + (x >= width / 2)];
            uint16_t* p = picture.at(x, y);
            std::memcpy(p, colour, 3 * sizeof(uint16_t));
            p[3] = 255;
        }
    return picture;
}

// Builds a whole little-endian TIFF of 26 bytes: 8 of header, 2 of entry count, 12 for the entry
// and 4 for the end of the directory. It has no "Exif" prefix in front; the PNG and WebP writers
// store these bytes as they are. The orientation is not checked, and its low byte is what gets
// stored.
std::vector<uint8_t> tiffExif(int orientation) {
    return {'I', 'I', 42, 0, 8, 0, 0, 0,           // header, IFD at 8
            1, 0,                                   // one entry
            0x12, 0x01, 3, 0, 1, 0, 0, 0,           // orientation, SHORT, count 1
            uint8_t(orientation), 0, 0, 0,          // value
            0, 0, 0, 0};                            // no next IFD
}

// ---- PNG ------------------------------------------------------------------------------------

bool writePng(const std::string& path, const RgbaPicture& picture, const PngForm& form,
              const std::vector<uint8_t>& palette) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports a failure by jumping back here, so this one
    // branch cleans up for all the png calls below. It has to be set before the first call that
    // writes.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    static const int TYPES[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_PALETTE};
    // TYPES, this table and PICK are all indexed by the numeric value of form.colour, so the three
    // must keep the same order as the PngColour enumeration.
    const int channels[] = {1, 2, 3, 4, 1};
    int colour = int(form.colour);
    png_set_IHDR(png, info, uint32_t(picture.width), uint32_t(picture.height), form.depth, TYPES[colour],
                 form.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (form.colour == PngColour::Palette) {
        std::vector<png_color> entries;
        std::vector<png_byte> alphas;
        // The palette comes as four bytes per entry: red, green, blue, alpha. PNG wants colours
        // and alphas in separate chunks, hence the two lists. An incomplete entry at the end is
        // ignored.
        for (size_t k = 0; k + 3 < palette.size(); k += 4) {
            entries.push_back(png_color{palette[k], palette[k + 1], palette[k + 2]});
            alphas.push_back(palette[k + 3]);
        }
        png_set_PLTE(png, info, entries.data(), int(entries.size()));
        if (form.paletteAlpha) png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    // An orientation of 0 or less means no eXIf chunk. The chunk has to be set before
    // png_write_info, which writes the chunks that come before the pixels.
    if (form.orientation > 0) {
        std::vector<uint8_t> exif = tiffExif(form.orientation);
        png_set_eXIf_1(png, info, png_uint_32(exif.size()), exif.data());
    }
    png_write_info(png, info);
    // Lets the loop below hand over one byte per sample even at 1, 2 or 4 bits; libpng squeezes
    // them together. Without it the rows would be read as already packed.
    if (form.depth < 8) png_set_packing(png);
    int perPixel = channels[colour];
    int sampleBytes = form.depth == 16 ? 2 : 1;
    std::vector<uint8_t> row(size_t(picture.width) * perPixel * sampleBytes);
    // Interlaced writing takes 7 passes, and libpng expects the full set of full-width rows in
    // every one, picking out the pixels it needs. This is why the row loop sits inside the pass
    // loop and repacks each row.
    int passes = form.interlaced ? png_set_interlace_handling(png) : 1;
    // Which picture samples go into the file's channels: grey is taken from the red sample, grey
    // with alpha from samples 0 and 3, and a palette index also from sample 0.
    static const int PICK[5][4] = {{0}, {0, 3}, {0, 1, 2}, {0, 1, 2, 3}, {0}};
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x)
                for (int c = 0; c < perPixel; ++c) {
                    uint16_t value = picture.at(x, y)[PICK[colour][c]];
                    size_t at = (size_t(x) * perPixel + c) * sampleBytes;
                    // PNG stores 16-bit samples high byte first, so the bytes are split by hand
                    // and do not depend on the machine's order. The sample is not rescaled: the
                    // picture's values must already suit form.depth.
                    if (sampleBytes == 2) {
                        row[at] = uint8_t(value >> 8);
                        row[at + 1] = uint8_t(value);
                    } else {
                        row[at] = uint8_t(value);
                    }
                }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

namespace {

void bigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

}  // namespace

// Writes an RGBA picture whose bytes are all zero by passing the same row again and again. Memory
// for pixels stays at one row whatever the height: a width of 20000 takes 80000 bytes.
bool writeFlatPng(const std::string& path, int width, int height, bool interlaced) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Made before the setjmp below, so a jump back from libpng does not leave its scope and the
    // vector is still freed on the way out.
    std::vector<uint8_t> row(size_t(width) * 4, 0);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // On rows of equal bytes filters bring nothing and even the fastest level packs well, so
    // little time goes into compression for large sizes.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Yields 1 without interlacing and 7 with it, so the same loop serves both cases.
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// Makes a 45-byte PNG that declares a size but holds no pixels: the signature, an IHDR chunk and
// an empty IDAT. The size is not checked, so sizes far beyond what could be stored as pixels can
// be declared. Both checksums are real, so a reader gets past the header.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height, bool interlaced) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> chunk = {'I', 'H', 'D', 'R'};
    bigEndian(chunk, width);
    bigEndian(chunk, height);
    // Depth 8, colour type 6 (RGBA), default compression and filter methods, then the interlace
    // flag. With two 4-byte sizes before them these 5 bytes make the 13 announced as the chunk's
    // length.
    chunk.insert(chunk.end(), {8, 6, 0, 0, uint8_t(interlaced ? 1 : 0)});
    bigEndian(file, 13);
    file.insert(file.end(), chunk.begin(), chunk.end());
    // A PNG checksum covers the chunk's type and data but not its length, which is why the type
    // was put at the start of `chunk` and the length goes straight to `file`.
    bigEndian(file, uint32_t(crc32(0, chunk.data(), uInt(chunk.size()))));
    const uint8_t noData[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};  // libpng reads the header up to the data
    file.insert(file.end(), noData, noData + 8);
    bigEndian(file, uint32_t(crc32(0, noData + 4, 4)));
    return file;
}

// Makes a 26-byte lossless WebP that stops after its size fields. Width and height must lie
// between 1 and 16384, as each is stored less one in 14 bits; a larger width would spill into the
// height.
std::vector<uint8_t> webpHeaderOnly(uint32_t width, uint32_t height) {
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 5, 0, 0, 0, 0x2F};
    // Shifts bind tighter than the bar, so the height lands above the width's 14 bits. For 3 x 2
    // this is 2 | 1 << 14 = 0x4002, stored low byte first as 02 40 00 00.
    uint32_t bits = (width - 1) | (height - 1) << 14;
    for (int k = 0; k < 4; ++k) file.push_back(uint8_t(bits >> (8 * k)));
    // The chunk's data is 5 bytes long, and RIFF chunks are padded to an even length; the padding
    // is not counted in the chunk's own size.
    file.push_back(0);
    // The RIFF size leaves out the first 8 bytes: 26 - 8 = 18. One byte is enough for it, the
    // other three stay zero.
    file[4] = uint8_t(file.size() - 8);
    return file;
}

// ---- WebP -----------------------------------------------------------------------------------

namespace {

// The still or animated bitstream with an EXIF chunk added.
bool writeWithExif(const std::string& path, const uint8_t* bytes, size_t size, int orientation) {
    // Without an orientation the bitstream goes out unchanged and the container is not rebuilt.
    if (orientation <= 0) return writeBytes(path, bytes, size);
    WebPData image{bytes, size};
    WebPMux* mux = WebPMuxCreate(&image, 1);
    std::vector<uint8_t> exif = tiffExif(orientation);
    WebPData chunk{exif.data(), exif.size()};
    WebPData assembled{nullptr, 0};
    // The chain stops at the first failure, leaving `assembled` empty, so the clean-up below can
    // run on every path. The assembled bytes belong to this function and are released after they
    // have been written.
    bool made = mux != nullptr && WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK &&
                WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    bool written = made && writeBytes(path, assembled.bytes, assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return written;
}

}  // namespace

bool writeWebp(const std::string& path, const RgbaPicture& picture, bool lossless, int orientation) {
    std::vector<uint8_t> rgba = eightBitRgba(picture);
    uint8_t* output = nullptr;
    // The encoder returns 0 on failure, and then nothing is written. The lossless call uses the
    // library's defaults, which may change the colours of fully transparent pixels; compare those
    // by alpha alone. The lossy quality is 90.
    size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), picture.width, picture.height, picture.width * 4, &output)
                           : WebPEncodeRGBA(rgba.data(), picture.width, picture.height, picture.width * 4, 90, &output);
    bool written = size > 0 && writeWithExif(path, output, size, orientation);
    WebPFree(output);
    return written;
}

// Every frame lasts 100 ms and is coded losslessly. The canvas takes the first frame's size, and
// the encoder refuses frames of another size, which makes the whole call fail. An empty list fails
// before anything is created.
bool writeAnimatedWebp(const std::string& path, const std::vector<RgbaPicture>& frames) {
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (frames.empty() || !WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config)) return false;
    config.lossless = 1;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(frames[0].width, frames[0].height, &options);
    int timestamp = 0;
    bool added = encoder != nullptr;
    for (const RgbaPicture& frame : frames) {
        std::vector<uint8_t> rgba = eightBitRgba(frame);
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = frame.width;
        picture.height = frame.height;
        // Once a step has failed, `added` stays false and the later frames skip the encoder, yet
        // each picture is still freed in its own turn of the loop.
        added = added && WebPPictureImportRGBA(&picture, rgba.data(), frame.width * 4) &&
                WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    WebPData data{nullptr, 0};
    // The call with no picture marks the end and so gives the last frame its duration: three
    // frames start at 0, 100 and 200, and this one closes at 300.
    added = added && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) && WebPAnimEncoderAssemble(encoder, &data);
    bool written = added && writeBytes(path, data.bytes, data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return written;
}

bool writePlacedWebpFrame(const std::string& path, int canvasWidth, int canvasHeight, const RgbaPicture& frame,
                          int left, int top) {
    // The container is put together by hand because the frame may be smaller than the canvas and
    // sit away from its corner, which the animation encoder in writeAnimatedWebp does not accept
    // as input.
    std::vector<uint8_t> rgba = eightBitRgba(frame);
    uint8_t* coded = nullptr;
    size_t size = WebPEncodeLosslessRGBA(rgba.data(), frame.width, frame.height, frame.width * 4, &coded);
    WebPMux* mux = WebPMuxNew();
    WebPMuxFrameInfo info{};
    info.bitstream = WebPData{coded, size};
    // WebP stores frame offsets in units of two pixels, so the muxer lowers an odd offset by one:
    // left = 7 places the frame at 6.
    info.x_offset = left;
    info.y_offset = top;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    // An opaque white background colour and a loop count of 0, which means looping without end.
    WebPMuxAnimParams params{0xFFFFFFFFu, 0};
    WebPData assembled{nullptr, 0};
    bool made = size > 0 && mux != nullptr && WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK &&
                WebPMuxSetCanvasSize(mux, canvasWidth, canvasHeight) == WEBP_MUX_OK &&
                WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    bool written = made && writeBytes(path, assembled.bytes, assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    WebPFree(coded);
    return written;
}

// ---- HEIF -----------------------------------------------------------------------------------

bool writeHeif(const std::string& path, const RgbaPicture& picture, bool avif, int orientation, bool alpha) {
    // Pictures of more than 8 bits use two bytes per sample. The chroma layout, the byte step in
    // the copy loop and the second stored byte all follow from this flag and must agree.
    bool deep = picture.bits > 8;
    int channels = alpha ? 4 : 3;
    heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                              : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    // The encoder is looked up first, so a library built without that codec ends the chain here;
    // the pointers of steps not reached stay null, which the releases at the end test for.
    bool written = heif_context_get_encoder_for_format(context, avif ? heif_compression_AV1 : heif_compression_HEVC,
                                                       &encoder).code == heif_error_Ok &&
                   heif_image_create(picture.width, picture.height, heif_colorspace_RGB, chroma, &image).code ==
                       heif_error_Ok &&
                   heif_image_add_plane(image, heif_channel_interleaved, picture.width, picture.height,
                                        picture.bits).code == heif_error_Ok;
    if (written) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                for (int c = 0; c < channels; ++c) {
                    uint16_t sample = picture.at(x, y)[c];
                    // Rows are found through the stride, since libheif may pad them. Within a row
                    // the step is in bytes: pixel 2, channel 1 of a deep RGB picture is at (2 * 3
                    // + 1) * 2 = 14.
                    uint8_t* out = plane + size_t(y) * stride + size_t(x * channels + c) * (deep ? 2 : 1);
                    out[0] = uint8_t(sample);
                    if (deep) out[1] = uint8_t(sample >> 8);  // little-endian
                }
        heif_encoder_set_lossy_quality(encoder, 95);
        // The AV1 encoder behind libheif fails on 10-bit pictures in 4:2:0 and 4:4:4.
        if (deep && avif) written = heif_encoder_set_parameter(encoder, "chroma", "422").code == heif_error_Ok;
        heif_encoding_options* options = heif_encoding_options_alloc();
        // The orientation is handed to the encoder's options and the pixels are left unturned. The
        // value is cast without a check.
        options->image_orientation = heif_orientation(orientation);
        written = written && heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok &&
                  heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
        heif_encoding_options_free(options);
    }
    if (image != nullptr) heif_image_release(image);
    if (encoder != nullptr) heif_encoder_release(encoder);
    heif_context_free(context);
    return written;
}

namespace {

// Boxes assembled big-endian.
struct Boxes {
    std::vector<uint8_t> bytes;
    void number(uint64_t value, int size) {
        // Writes the value in `size` bytes, highest first. Sizes above 8 are allowed and filled
        // with leading zeros, because shifting a 64-bit value by 64 or more is undefined;
        // number(0, 13) uses this for runs of zeros.
        for (int k = size - 1; k >= 0; --k) bytes.push_back(k >= 8 ? 0 : uint8_t(value >> (8 * k)));
    }
    void text(const char* chars, size_t size) { bytes.insert(bytes.end(), chars, chars + size); }
    void append(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
};

// Wraps a body in its length and four-letter type. A fullVersion of 0 or more adds 4 bytes, the
// version and three zero flag bytes, and the length counts them: a 10-byte body gives 18 without
// and 22 with. The length field has 4 bytes, so a box must stay below 4 GiB.
std::vector<uint8_t> box(const char* type, const std::vector<uint8_t>& body, int fullVersion = -1) {
    Boxes out;
    out.number(8 + (fullVersion >= 0 ? 4 : 0) + body.size(), 4);
    out.text(type, 4);
    if (fullVersion >= 0) out.number(uint32_t(fullVersion) << 24, 4);
    out.append(body);
    return out.bytes;
}

// The body of the first box of `type` anywhere in `file` (found by its name).
std::vector<uint8_t> findBox(const std::vector<uint8_t>& file, const char* type, bool withHeader) {
    // Walks byte by byte instead of following the box tree, so nested boxes are found without
    // knowing their parents. It starts at 4 because the length stands before the name.
    for (size_t k = 4; k + 4 <= file.size(); ++k) {
        if (std::memcmp(&file[k], type, 4) != 0) continue;
        size_t size = size_t(file[k - 4]) << 24 | size_t(file[k - 3]) << 16 | size_t(file[k - 2]) << 8 | file[k - 1];
        // Rejects chance matches of the four letters whose length is impossible or runs past the
        // end. Lengths 0 and 1, which have special meanings in this format, are passed over as
        // well.
        if (size < 8 || k - 4 + size > file.size()) continue;
        // For a box at offset 100 with length 20, the result is bytes 100 to 119 with the header
        // and 108 to 119 without. The version and flags of a full box count as part of the body.
        return std::vector<uint8_t>(file.begin() + long(withHeader ? k - 4 : k + 4), file.begin() + long(k - 4 + size));
    }
    return {};
}

// A derived picture's record: a grid of `rows` rows of `tiles`, or an overlay of them at (0, 0).
std::vector<uint8_t> derivedRecord(bool overlay, int rows, int tiles, uint32_t width, uint32_t height) {
    Boxes record;
    // Both sizes switch to 4-byte fields together, and the flag byte written below tells the
    // reader so. 65535 still fits the short form.
    bool wide = width > 65535 || height > 65535;
    int field = wide ? 4 : 2;
    record.number(0, 1);
    record.number(wide ? 1 : 0, 1);
    // Two rows of three tiles are stored as 01 02. One byte each allows 1 to 256 rows or columns.
    if (overlay) record.number(0xFFFFFFFFFFFFFFFFull, 8);  // fill: opaque white
    else record.number(uint32_t(rows - 1) << 8 | uint32_t(tiles - 1), 2);  // rows and columns less one
    record.number(width, field);
    record.number(height, field);
    // An overlay also needs a horizontal and a vertical offset for every tile; both are zero here
    // and written as one number of twice the field width.
    for (int k = 0; overlay && k < tiles; ++k) record.number(0, 2 * field);
    return record.bytes;
}

std::vector<uint8_t> sizeProperty(uint32_t width, uint32_t height) {
    Boxes body;
    body.number(width, 4);
    body.number(height, 4);
    return box("ispe", body.bytes, 0);
}

std::vector<uint8_t> heifMeta(const DerivedHeif& form, const std::vector<uint8_t>& codecBox, uint32_t tileWidth,
                              uint32_t tileHeight, uint64_t dataOffset, uint64_t dataSize) {
    // Item 1 is the coded tile, item 2 the derived picture and, when asked for, item 3 the alpha
    // overlay. These numbers recur in the types, places, references and property lists below,
    // which have to change together.
    int items = form.alphaOverlay ? 3 : 2;
    std::vector<uint8_t> primary = derivedRecord(form.overlay, form.overlay ? 1 : form.rows, form.tiles, form.outputWidth, form.outputHeight);
    std::vector<uint8_t> alpha = derivedRecord(true, 1, 1, form.alphaWidth, form.alphaHeight);
    // The boxes' fields have fixed widths, so the result's length does not depend on dataOffset.
    // writeDerivedHeif relies on this when it calls once to measure and again with the real
    // offset.
    Boxes handler, main, info, locations, references, properties, associations;
    handler.number(0, 4);
    handler.text("pict", 4);
    handler.number(0, 13);
    // The derived picture, item 2, is the primary one, so readers show it and not the bare tile.
    main.number(2, 2);
    info.number(uint32_t(items), 2);
    const char* types[3] = {"hvc1", form.overlay ? "iovl" : "grid", "iovl"};
    for (int k = 0; k < items; ++k) {
        Boxes entry;
        entry.number(uint32_t(k + 1), 2);
        entry.number(0, 2);
        entry.text(types[k], 4);
        entry.number(0, 1);
        info.append(box("infe", entry.bytes, 2));
    }
    locations.number(0x44, 1);  // offsets and lengths of 4 bytes
    locations.number(0, 1);
    locations.number(uint32_t(items), 2);
    // Per item: where its data lives, offset and length. The tile's offset counts from the start
    // of the file, the others from the start of the item data box, where the alpha record follows
    // directly after the primary one. That order must match the appends to `data` further down.
    const uint64_t places[3][3] = {{0, dataOffset, dataSize}, {1, 0, primary.size()}, {1, primary.size(), alpha.size()}};
    for (int k = 0; k < items; ++k) {
        locations.number(uint32_t(k + 1), 2);
        locations.number(places[k][0], 2);  // construction: in the file, or in the item data box
        locations.number(0, 2);
        locations.number(1, 2);
        locations.number(places[k][1], 4);
        locations.number(places[k][2], 4);
    }
    Boxes tilesOf;
    tilesOf.number(2, 2);
    int tileCount = form.tiles * (form.overlay ? 1 : form.rows);
    tilesOf.number(uint32_t(tileCount), 2);
    // The one coded tile is referenced again for every position, so a grid of 2 rows by 3 tiles
    // lists item 1 six times while its data is stored once.
    for (int k = 0; k < tileCount; ++k) tilesOf.number(1, 2);
    references.append(box("dimg", tilesOf.bytes));
    if (form.alphaOverlay) {
        Boxes alphaTiles, alphaOf;
        alphaTiles.number(3, 2);
        alphaTiles.number(1, 2);
        alphaTiles.number(1, 2);
        references.append(box("dimg", alphaTiles.bytes));
        // Reads as item 3 being an auxiliary picture for item 2; the auxC property names it as
        // alpha.
        alphaOf.number(3, 2);
        alphaOf.number(1, 2);
        alphaOf.number(2, 2);
        references.append(box("auxl", alphaOf.bytes));
    }
    const char urn[] = "urn:mpeg:hevc:2015:auxid:1";
    Boxes auxiliary;
    // sizeof counts the closing zero byte, which the box needs as the end of its string.
    auxiliary.text(urn, sizeof urn);
    // Properties are referred to by their position here, counted from 1: codec setup, tile size,
    // primary size, alpha size, auxiliary type. Inserting or moving one means renumbering
    // itemProperties.
    properties.append(codecBox);
    properties.append(sizeProperty(tileWidth, tileHeight));
    properties.append(sizeProperty(form.headerWidth, form.headerHeight));
    properties.append(sizeProperty(form.alphaWidth, form.alphaHeight));
    properties.append(box("auxC", auxiliary.bytes, 0));
    // The high bit of 0x81 marks property 1, the codec setup, as essential: a reader that does not
    // understand it must not decode the tile.
    const std::vector<std::vector<uint8_t>> itemProperties = {{0x81, 2}, {3}, {4, 5}};
    associations.number(uint32_t(items), 4);
    for (int k = 0; k < items; ++k) {
        associations.number(uint32_t(k + 1), 2);
        associations.number(itemProperties[k].size(), 1);
        associations.append(itemProperties[k]);
    }
    Boxes itemProperty;
    itemProperty.append(box("ipco", properties.bytes));
    itemProperty.append(box("ipma", associations.bytes, 0));
    Boxes meta, data;
    data.append(primary);
    data.append(alpha);
    meta.append(box("hdlr", handler.bytes, 0));
    meta.append(box("pitm", main.bytes, 0));
    meta.append(box("iinf", info.bytes, 0));
    meta.append(box("iloc", locations.bytes, 1));
    meta.append(box("idat", data.bytes));
    meta.append(box("iref", references.bytes, 0));
    meta.append(box("iprp", itemProperty.bytes));
    return box("meta", meta.bytes, 0);
}

}  // namespace

// Reuses the coded data and codec setup of an existing HEIF file as the single tile of a new
// container, so nothing is encoded here. The whole mdat body becomes the tile's data, so tileFile
// should hold one coded picture. A file that cannot be opened leaves `tile` empty and ends in the
// false return below.
bool writeDerivedHeif(const std::string& path, const std::string& tileFile, const DerivedHeif& form) {
    std::vector<uint8_t> tile;
    if (FILE* in = std::fopen(tileFile.c_str(), "rb")) {
        uint8_t chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) tile.insert(tile.end(), chunk, chunk + got);
        std::fclose(in);
    }
    std::vector<uint8_t> codecBox = findBox(tile, "hvcC", true), coded = findBox(tile, "mdat", false);
    std::vector<uint8_t> tileSize = findBox(tile, "ispe", false);
    // The size box needs 12 bytes: 4 of version and flags, then width and height of 4 each, which
    // is why the reads below start at index 4.
    if (codecBox.empty() || coded.empty() || tileSize.size() < 12) return false;
    uint32_t tileWidth = uint32_t(tileSize[4]) << 24 | uint32_t(tileSize[5]) << 16 | uint32_t(tileSize[6]) << 8 | tileSize[7];
    uint32_t tileHeight = uint32_t(tileSize[8]) << 24 | uint32_t(tileSize[9]) << 16 | uint32_t(tileSize[10]) << 8 | tileSize[11];
    Boxes type;
    type.text("heic", 4);
    type.number(0, 4);
    type.text("mif1heic", 8);
    std::vector<uint8_t> fileType = box("ftyp", type.bytes);
    size_t metaSize = heifMeta(form, codecBox, tileWidth, tileHeight, 0, coded.size()).size();
    Boxes file;
    file.append(fileType);
    // The tile's data begins after the file type box, the meta box and the 8-byte header of mdat,
    // in the order they are appended here; another box in between would have to be added to this
    // sum.
    file.append(heifMeta(form, codecBox, tileWidth, tileHeight, fileType.size() + metaSize + 8, coded.size()));
    file.append(box("mdat", coded));
    return writeBytes(path, file.bytes.data(), file.bytes.size());
}

// ---- TIFF -----------------------------------------------------------------------------------

bool writeTiff(const std::string& path, const RgbaPicture& picture, const TiffForm& form,
               const std::vector<uint8_t>& palette) {
    // Describes the layout in tags first and then writes tiles or scanlines. The order matters:
    // libtiff works out tile and row sizes from the tags set before it is asked for them.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return false;
    bool grey = form.colour == TiffColour::Grey || form.colour == TiffColour::GreyAlpha;
    int channels = form.colour == TiffColour::Rgb                                  ? 3
                   : form.colour == TiffColour::Rgba || form.colour == TiffColour::Cmyk ? 4
                   : form.colour == TiffColour::GreyAlpha                          ? 2
                                                                                    : 1;
    uint16_t photometric = grey ? (form.minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK)
                           : form.colour == TiffColour::Palette ? PHOTOMETRIC_PALETTE
                           : form.colour == TiffColour::Cmyk    ? PHOTOMETRIC_SEPARATED
                           : form.jpeg                          ? PHOTOMETRIC_YCBCR
                                                                : PHOTOMETRIC_RGB;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(form.bits));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, form.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(form.orientation));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, form.jpeg      ? COMPRESSION_JPEG
                                            : form.deflate ? COMPRESSION_ADOBE_DEFLATE
                                                           : COMPRESSION_NONE);
    // These two settings belong to the JPEG codec and exist once the compression tag has been set.
    // With the RGB mode the rows are handed over as RGB and the library converts them to the YCbCr
    // named in the photometric tag.
    if (form.jpeg) {
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (form.colour == TiffColour::Rgba || form.colour == TiffColour::GreyAlpha) {
        uint16_t extra = form.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<uint16_t> map[3];
    if (form.colour == TiffColour::Palette) {
        // The colour map must have exactly 2^bits entries, so places beyond the given palette stay
        // black. Its values are 16 bits wide; multiplying by 257 maps 255 to 65535 exactly.
        size_t entries = size_t(1) << form.bits;
        for (int c = 0; c < 3; ++c) {
            map[c].assign(entries, 0);
            for (size_t k = 0; k < entries && k * 4 + 3 < palette.size(); ++k) map[c][k] = uint16_t(palette[k * 4 + c] * 257);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    // The stored row: samples packed at `bits` each, high bits first, 16-bit in the machine's order.
    // With separate planes a row holds the one sample `plane`.
    auto packRow = [&](int y, int x0, int count, uint8_t* out, size_t bytes, int plane = -1) {
        // Cleared first because samples narrower than a byte are merged in with OR; leftovers of
        // the previous row would otherwise show through.
        std::memset(out, 0, bytes);
        int stored = plane < 0 ? channels : 1;
        for (int x = 0; x < count; ++x)
            for (int s = 0; s < stored; ++s) {
                int c = plane < 0 ? s : plane;
                // The picture holds four samples per pixel with alpha last, so the file's second
                // grey channel is taken from sample 3.
                if (form.colour == TiffColour::GreyAlpha && c == 1) c = 3;
                // Positions outside the picture become 0, which fills the tiles hanging over the
                // right and lower edges.
                uint16_t value = x0 + x < picture.width && y < picture.height ? picture.at(x0 + x, y)[c] : 0;
                size_t index = size_t(x) * stored + s;
                if (form.bits == 16) std::memcpy(out + index * 2, &value, 2);
                else if (form.bits == 8) out[index] = uint8_t(value);
                else out[index * form.bits / 8] |= uint8_t(value << (8 - form.bits - (index * form.bits) % 8));
            }
    };
    bool written = true;
    if (form.tiled) {
        constexpr uint32_t SIDE = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, SIDE);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, SIDE);
        // Asked for after the tile tags are set, as the answer depends on them. One buffer serves
        // all tiles, since packRow clears each row before filling it.
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tiff)));
        size_t rowBytes = size_t(TIFFTileRowSize(tiff));
        for (int top = 0; written && top < picture.height; top += SIDE)
            for (int left = 0; written && left < picture.width; left += SIDE) {
                for (uint32_t k = 0; k < SIDE; ++k) packRow(top + int(k), left, SIDE, tile.data() + k * rowBytes, rowBytes);
                written = TIFFWriteTile(tiff, tile.data(), uint32_t(left), uint32_t(top), 0, 0) >= 0;
            }
    } else {
        // Strips of 5 rows give several strips and usually a short last one: 12 rows become 5, 5
        // and 2. JPEG puts the whole picture in one strip.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, form.jpeg ? uint32_t(picture.height) : 5u);
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tiff)));
        // With separate planes all rows of one plane are written before the next begins, each row
        // then holding one sample per pixel.
        for (int plane = 0; plane < (form.separatePlanes ? channels : 1); ++plane)
            for (int y = 0; written && y < picture.height; ++y) {
                packRow(y, 0, picture.width, row.data(), row.size(), form.separatePlanes ? plane : -1);
                written = TIFFWriteScanline(tiff, row.data(), uint32_t(y), uint16_t(plane)) == 1;
            }
    }
    TIFFClose(tiff);
    return written;
}

namespace {

// A TIFF file being put together: the header, one directory and the data after it.
struct TiffAssembly {
    std::vector<uint8_t> bytes;
    // Appends the low `count` bytes, lowest first, matching the "II" mark in the header.
    void put(uint32_t value, int count) {
        for (int k = 0; k < count; ++k) bytes.push_back(uint8_t(value >> (8 * k)));
    }
    // Overwrites four bytes that are already there; it does not grow the file, so the place must
    // have been reserved before.
    void putAt(size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k) bytes[at + k] = uint8_t(value >> (8 * k));
    }
};

// One directory entry before it is laid out. Values are kept as 32 bits whatever the type, and are
// narrowed to 2 bytes for type 3 when written.
struct TiffEntry {
    uint16_t tag;
    uint16_t type;  // 3 short, 4 long
    std::vector<uint32_t> values;
};

// The stored bytes of one block of `rows` rows of `rowBytes`: a fixed pattern, deflated if asked.
std::vector<uint8_t> tiffBlockBytes(size_t rows, size_t rowBytes, bool deflate) {
    std::vector<uint8_t> raw(rows * rowBytes);
    // Depends on the row, the column and the position, so neighbouring rows differ. For rows of 10
    // bytes, byte 23 is 3 * 7 + 2 * 3 + 0 = 27.
    for (size_t k = 0; k < raw.size(); ++k) raw[k] = uint8_t(k % rowBytes * 7 + k / rowBytes * 3 + k / 251);
    if (!deflate) return raw;
    // The buffer starts at zlib's upper bound for this input; compress2 then puts the true length
    // in `size`, to which the result is cut.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    if (compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 1) != Z_OK) return {};
    packed.resize(size);
    return packed;
}

}  // namespace

// Writes the TIFF directly, without libtiff, so that the tags can describe pictures much larger
// than the file. Blocks with the same number of rows share one stored copy, and the offset table
// points to it repeatedly. All positions are 32-bit, as in classic TIFF.
bool writeTiffBlocks(const std::string& path, const TiffBlocks& b) {
    bool tiled = b.tileWidth > 0;
    uint32_t blockWidth = tiled ? b.tileWidth : b.width;
    // A rowsPerStrip of 0 stands for one strip of the full height.
    uint32_t blockHeight = tiled ? b.tileHeight : b.rowsPerStrip == 0 ? b.height : b.rowsPerStrip;
    uint32_t planes = b.separatePlanes ? b.samples : 1;
    // Rounded up to whole bytes per row: 10 pixels of one 1-bit sample take (10 + 7) / 8 = 2
    // bytes.
    size_t rowBytes = (size_t(blockWidth) * (b.separatePlanes ? 1 : b.samples) * b.bits + 7) / 8;
    uint32_t across = tiled ? (b.width + blockWidth - 1) / blockWidth : 1;
    // Rounds up: 100 rows in blocks of 30 give 99 / 30 + 1 = 4. Subtracting first avoids overflow
    // near 2^32. The height must be at least 1.
    uint32_t down = (b.height - 1) / blockHeight + 1;
    // Each block's rows, and the stored bytes of each distinct count of rows.
    std::vector<uint32_t> blockRows;
    std::map<uint32_t, std::vector<uint8_t>> stored;
    for (uint32_t plane = 0; plane < planes; ++plane)
        for (uint32_t row = 0; row < down; ++row)
            for (uint32_t column = 0; column < across; ++column) {
                // The last block is cut to the rows left, so 100 rows in blocks of 30 give 30, 30,
                // 30 and 10, unless wholeBlocks asks for full ones. In that example `stored` gets
                // two entries for the four blocks.
                uint32_t rows = b.wholeBlocks ? blockHeight : std::min(blockHeight, b.height - row * blockHeight);
                blockRows.push_back(rows);
                if (stored.count(rows) == 0)
                    stored[rows] = b.emptyBlocks ? std::vector<uint8_t>(1, 0) : tiffBlockBytes(rows, rowBytes, b.deflate);
            }
    // Tags must stand in ascending order in a TIFF directory, and this list and all later
    // additions keep to it.
    std::vector<TiffEntry> entries = {
        {256, 4, {b.width}}, {257, 4, {b.height}}, {258, 3, std::vector<uint32_t>(b.samples, b.bits)},
        {259, 3, {b.deflate ? 8u : 1u}}, {262, 3, {b.photometric}}, {274, 3, {b.orientation}}, {277, 3, {b.samples}},
        {284, 3, {b.separatePlanes ? 2u : 1u}},
    };
    // The counts are known now, the offsets not until the directory's size is fixed; the sized
    // list reserves one place per block.
    std::vector<uint32_t> offsets, counts;
    for (uint32_t rows : blockRows) counts.push_back(uint32_t(stored[rows].size()));
    offsets.resize(counts.size());
    if (tiled) {
        entries.insert(entries.end(), {{322, 4, {b.tileWidth}}, {323, 4, {b.tileHeight}}, {324, 4, {}}, {325, 4, counts}});
    } else {
        // The positions depend on the list above: 273 goes after 262 at index 5, which shifts the
        // rest by one, so 278 and 279 at index 8 land between 277 and 284.
        entries.insert(entries.begin() + 5, {273, 4, {}});
        entries.insert(entries.begin() + 8, {{278, 4, {blockHeight}}, {279, 4, counts}});
    }
    if (b.photometric == 5) entries.push_back({332, 3, {1}});  // ink set: CMYK
    if (b.extraSample >= 0) entries.push_back({338, 3, {uint32_t(b.extraSample)}});
    if (b.photometric == 6) entries.push_back({530, 3, {1, 1}});  // no subsampling
    TiffAssembly file;
    // Low byte first, this comes out as 'I', 'I', 42, 0. The next number puts the directory
    // straight after the 8-byte header.
    file.put(0x002A4949, 4);
    file.put(8, 4);
    file.put(uint32_t(entries.size()), 2);
    // Values that do not fit in an entry follow the directory; the offsets' place is kept.
    size_t arrays = 8 + 2 + 12 * entries.size() + 4;
    size_t offsetsAt = 0;
    std::vector<uint8_t> after;
    for (TiffEntry& e : entries) {
        bool offsetsEntry = e.tag == 273 || e.tag == 324;
        if (offsetsEntry) e.values.assign(offsets.size(), 0);
        size_t size = e.values.size() * (e.type == 3 ? 2 : 4);
        file.put(e.tag, 2);
        file.put(e.type, 2);
        file.put(uint32_t(e.values.size()), 4);
        // Up to 4 bytes of values sit in the entry itself, left-aligned and filled with zeros,
        // such as one long or two shorts. The offsets take the other path even when they fit,
        // because their position has to be remembered.
        if (size <= 4 && !offsetsEntry) {
            for (uint32_t v : e.values) file.put(v, e.type == 3 ? 2 : 4);
            if (size < 4) file.put(0, int(4 - size));
            continue;
        }
        size_t at = arrays + after.size();
        // A single offset lives in the entry, whose last four bytes are about to be written, so
        // the current end of the file is its place. Several offsets live in the data after the
        // directory, at `at`.
        if (offsetsEntry) offsetsAt = size <= 4 ? file.bytes.size() : at;
        file.put(uint32_t(at), 4);
        if (size > 4)
            for (uint32_t v : e.values)
                for (int k = 0; k < (e.type == 3 ? 2 : 4); ++k) after.push_back(uint8_t(v >> (8 * k)));
    }
    file.put(0, 4);
    file.bytes.insert(file.bytes.end(), after.begin(), after.end());
    // Where the stored copy for each row count begins. These positions are final, since nothing is
    // inserted before them any more.
    std::map<uint32_t, uint32_t> placed;
    for (auto& [rows, bytes] : stored) {
        placed[rows] = uint32_t(file.bytes.size());
        file.bytes.insert(file.bytes.end(), bytes.begin(), bytes.end());
    }
    // Fills the reserved offsets, one long per block in the order of blockRows, which is also the
    // order of the counts.
    for (size_t k = 0; k < blockRows.size(); ++k) file.putAt(offsetsAt + 4 * k, placed[blockRows[k]]);
    return writeBytes(path, file.bytes.data(), file.bytes.size());
}

// ---- GIF ------------------------------------------------------------------------------------

bool writeGif(const std::string& path, int screenWidth, int screenHeight, const std::vector<uint8_t>& palette,
              const std::vector<GifFrame>& frames) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return false;
    int colours = int(palette.size() / 3);
    // giflib accepts colour counts that are powers of two: 12 palette bytes make 4 colours and
    // work, 9 bytes make 3 and give null, which ends in a false return.
    ColorMapObject* map = GifMakeMapObject(colours, nullptr);
    bool written = map != nullptr;
    for (int k = 0; written && k < colours; ++k)
        map->Colors[k] = GifColorType{palette[k * 3], palette[k * 3 + 1], palette[k * 3 + 2]};
    // Chosen before the screen description, which writes the file's signature; the graphics
    // control blocks below belong to the 89a version.
    EGifSetGifVersion(gif, true);
    written = written && EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, map) == GIF_OK;
    for (const GifFrame& frame : frames) {
        // Holds the transparency flag, the delay as a 16-bit number with its low byte first, and
        // the transparent index. A delay of 10 hundredths is 100 ms. A negative frame.transparent
        // clears the flag, and the index is then 0.
        GifByteType control[4] = {GifByteType(frame.transparent >= 0 ? 1 : 0), 10, 0,
                                  GifByteType(frame.transparent >= 0 ? frame.transparent : 0)};
        written = written && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
                  EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, nullptr) ==
                      GIF_OK;
        // Interlaced rows go in their four passes; giflib writes the lines in the order given.
        static const int START[4] = {0, 4, 2, 1};
        static const int STEP[4] = {8, 8, 4, 2};
        std::vector<int> order;
        // For an interlaced frame of 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5,
        // 7, 9. Frames too low for a pass add no rows in it.
        if (frame.interlaced) {
            for (int pass = 0; pass < 4; ++pass)
                for (int j = START[pass]; j < frame.height; j += STEP[pass]) order.push_back(j);
        } else {
            for (int j = 0; j < frame.height; ++j) order.push_back(j);
        }
        for (int j : order) {
            // A copy of one row, as giflib takes a pointer to changeable pixels. The frame's
            // indices must hold width * height entries.
            std::vector<GifPixelType> line(frame.indices.begin() + size_t(j) * frame.width,
                                           frame.indices.begin() + size_t(j + 1) * frame.width);
            written = written && EGifPutLine(gif, line.data(), frame.width) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    // The close comes first in the condition so that it runs even when an earlier step failed.
    return EGifCloseFile(gif, &error) == GIF_OK && written;
}
