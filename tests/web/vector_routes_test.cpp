// The page's vector routes against the plain code they stand for, run in node:
// - libjpeg's vector routines of our own (platform/web/jpeg_simd.c) against the library's C
//   routines, on many JPEGs: every subsampling at odd sizes and several qualities, JPEGs whose
//   coefficients and quantisation tables are random up to what the format holds (so that the
//   routines' 32-bit sums wrap as the C's do), and the files named on the command line (the
//   shared photographs);
// - the resampler's 128-bit route against its plain route, on noise of many shapes, from 3- and
//   4-byte pixels, to the frame and to other sizes.
//
//   node vector_routes_test.js [JPEG ...]        exit status 0 when every result agrees
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <jpeglib.h>
#include "core/picture.h"
#include "files/fit_to_frame.h"

// Builds JPEGs and noise pictures in memory, runs each through the vector route and the plain
// route, and compares the output byte for byte. main drives the JPEG half: encode makes a file,
// withRandomCoefficients rewrites its contents, and check decodes it both ways in each layout;
// checkResampling does the same for the resampler through resample. The routes are picked by
// process-wide switches, which decode and resample set on entry and turn back on before returning.
// Mismatches are printed and added to one counter, which decides the exit status.
extern "C" void jsimd_wasm_enable(int on);
extern "C" int jsimd_can_ycc_rgb(void);
extern "C" int jsimd_can_idct_islow(void);
extern "C" int jsimd_can_h2v2_fancy_upsample(void);

namespace {

using Bytes = std::vector<unsigned char>;
// The fixed seed gives the same inputs on each run, but all the makers draw from this one
// sequence, so adding or reordering a case changes the noise in those after it.
std::mt19937 randomBits(20261218);
int failures = 0;

// A picture of noise over a gradient, so that every quality leaves AC terms to transform.
Bytes encode(int width, int height, int components, int hSample, int vSample, int quality) {
    Bytes pixels(size_t(width) * height * components), out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(size_t(y) * width + x) * components + c] =
                    (unsigned char)((x * 7 + y * 3 + c * 50) / 2 + randomBits() % 64);
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    // The standard handler ends the process on a fatal libjpeg error, so a broken JPEG stops the
    // run instead of counting as a failure. It must be set before the create call, which can
    // already report errors.
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates and grows its own. Pointer and size are final only
    // after jpeg_finish_compress, and the caller frees the memory.
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = JDIMENSION(width);
    encoder.image_height = JDIMENSION(height);
    encoder.input_components = components;
    encoder.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on in_color_space and overwrite the sampling factors, so the colour
    // space is set before this call and the factors after it.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, quality, TRUE);
    // Only the first component's factors change; chroma stays at 1x1. Thus 2 and 2 here store
    // chroma at half width and half height.
    encoder.comp_info[0].h_samp_factor = hSample;
    encoder.comp_info[0].v_samp_factor = vSample;
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = &pixels[size_t(encoder.next_scanline) * width * components];
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    out.assign(buffer, buffer + size);
    free(buffer);
    return out;
}

// The same JPEG with random coefficients (AC terms within the +-1023 an 8-bit JPEG codes, DC
// terms within +-2047 of each other) and random 16-bit quantisation tables.
Bytes withRandomCoefficients(const Bytes& jpeg) {
    jpeg_decompress_struct source;
    jpeg_compress_struct target;
    jpeg_error_mgr sourceErrors, targetErrors;
    source.err = jpeg_std_error(&sourceErrors);
    target.err = jpeg_std_error(&targetErrors);
    targetErrors.output_message = [](j_common_ptr) {};  // the coarse tables' caution is expected
    jpeg_create_decompress(&source);
    jpeg_create_compress(&target);
    jpeg_mem_src(&source, jpeg.data(), (unsigned long)jpeg.size());
    jpeg_read_header(&source, TRUE);
    jvirt_barray_ptr* planes = jpeg_read_coefficients(&source);
    // Copies the size, sampling and quantisation tables into the target, so it has to come before
    // the tables are altered below. The source keeps its own.
    jpeg_copy_critical_parameters(&source, &target);
    target.optimize_coding = TRUE;
    for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
        if (target.quant_tbl_ptrs[t] == nullptr) continue;
        // About a quarter of the entries span 1..65535 and the rest 1..255. Adding 1 after the
        // remainder keeps out zero, which is no valid quantisation step.
        for (UINT16& value : target.quant_tbl_ptrs[t]->quantval)
            value = UINT16(randomBits() % 4 == 0 ? 1 + randomBits() % 65535 : 1 + randomBits() % 255);
    }
    for (int c = 0; c < source.num_components; ++c) {
        const jpeg_component_info& component = source.comp_info[c];
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            // The last argument asks for writable access, so that the changed blocks are kept for
            // the target to read.
            JBLOCKARRAY blocks = (*source.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&source),
                                                                   planes[c], row, 1, TRUE);
            for (JDIMENSION b = 0; b < component.width_in_blocks; ++b) {
                JCOEF* block = blocks[0][b];
                // The remainder is 0..2046, so the term is -1023..1023 and two DC terms differ by
                // at most 2046. The cast to int comes first because the subtraction would wrap in
                // unsigned arithmetic.
                block[0] = JCOEF(int(randomBits() % 2047) - 1023);
                // Most blocks sparse, as in photos (the routines' short cuts), some full.
                const bool full = randomBits() % 3 == 0;
                for (int k = 1; k < DCTSIZE2; ++k)
                    block[k] = full || randomBits() % 8 == 0 ? JCOEF(int(randomBits() % 2047) - 1023) : 0;
            }
        }
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&target, &buffer, &size);
    jpeg_write_coefficients(&target, planes);
    // The coefficients are actually read and written here, not in jpeg_write_coefficients. They
    // live in the source's memory, so the source may be finished and destroyed only afterwards.
    jpeg_finish_compress(&target);
    jpeg_destroy_compress(&target);
    jpeg_finish_decompress(&source);
    jpeg_destroy_decompress(&source);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

Bytes decode(const Bytes& jpeg, J_COLOR_SPACE colours, bool vectors) {
    jsimd_wasm_enable(vectors ? 1 : 0);
    jpeg_decompress_struct decoder;
    jpeg_error_mgr errors;
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, jpeg.data(), (unsigned long)jpeg.size());
    jpeg_read_header(&decoder, TRUE);
    // Other colour spaces, such as grey, keep libjpeg's default output, so the layout asked for
    // has no effect on them.
    if (decoder.jpeg_color_space == JCS_YCbCr) decoder.out_color_space = colours;
    jpeg_start_decompress(&decoder);
    // The output width and component count are settled by jpeg_start_decompress; a row takes 3 or
    // 4 bytes a pixel depending on the layout.
    const size_t rowBytes = size_t(decoder.output_width) * decoder.output_components;
    Bytes pixels(rowBytes * decoder.output_height);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = &pixels[decoder.output_scanline * rowBytes];
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    jsimd_wasm_enable(1);
    return pixels;
}

void check(const std::string& name, const Bytes& jpeg) {
    static const J_COLOR_SPACE LAYOUTS[] = {JCS_RGB, JCS_EXT_BGR, JCS_EXT_BGRX, JCS_EXT_RGBA, JCS_EXT_XRGB,
                                            JCS_EXT_ABGR};
    for (J_COLOR_SPACE colours : LAYOUTS) {
        Bytes plain = decode(jpeg, colours, false), vector = decode(jpeg, colours, true);
        if (plain != vector) {
            // Finds the first differing byte, counted from the start of the picture. In a 3-byte
            // layout, byte 10 is the middle byte of pixel 3, counting from 0.
            size_t at = 0;
            while (at < plain.size() && plain[at] == vector[at]) ++at;
            std::printf("FAILED %s, colour space %d: byte %zu differs (%d, vectors %d)\n", name.c_str(), int(colours),
                        at, at < plain.size() ? plain[at] : -1, at < vector.size() ? vector[at] : -1);
            ++failures;
        }
    }
}

// A file that cannot be opened gives an empty result, just as an empty file does; main reports
// both as unreadable.
Bytes readFile(const char* path) {
    Bytes bytes;
    if (FILE* file = std::fopen(path, "rb")) {
        unsigned char chunk[65536];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
    }
    return bytes;
}

// Noise of width x height pixels of `pixelBytes`, rows padded with the slack the resampler may
// read, fitted to `outputWidth` x `outputHeight` on the route asked for.
Bytes resample(const Bytes& rows, int width, int height, int pixelBytes, int outputWidth, int outputHeight,
               bool wide) {
    allowWideVectors(wide);
    Bytes out(size_t(outputWidth) * outputHeight * 3, 0);
    FrameResampler* resampler =
        beginResample(width, height, pixelBytes, PictureRef{out.data(), outputWidth, outputHeight});
    // Must match the row size checkResampling allocates, slack included, or the strips would point
    // into the wrong rows.
    const size_t rowBytes = size_t(width) * pixelBytes + ROW_SLACK_BYTES;
    // Rows go in strips of seven with a shorter last one: 640 rows make 91 full strips and one of
    // 3.
    for (int y = 0; y < height; y += 7) {
        const uint8_t* strip[7];
        int count = height - y < 7 ? height - y : 7;
        for (int k = 0; k < count; ++k) strip[k] = &rows[rowBytes * size_t(y + k)];
        resampleRows(resampler, strip, count);
    }
    endResample(resampler);
    allowWideVectors(true);
    return out;
}

int checkResampling() {
    const int shapes[][2] = {{480, 640}, {479, 641}, {300, 400}, {241, 3}, {481, 640}, {960, 100},
                             {2, 700}, {4000, 300}, {1, 1}, {5000, 7}};
    const int outputs[][2] = {{FRAME_WIDTH, FRAME_HEIGHT}, {301, 203}, {7, 1}, {1000, 700}};
    int checked = 0;
    for (const auto& shape : shapes) {
        for (int pixelBytes : {3, 4}) {
            Bytes rows((size_t(shape[0]) * pixelBytes + ROW_SLACK_BYTES) * shape[1]);
            // The slack is filled with noise too, so a route that let those bytes into its result
            // would be likely to show a difference.
            for (unsigned char& byte : rows) byte = (unsigned char)randomBits();
            for (const auto& output : outputs) {
                Bytes plain = resample(rows, shape[0], shape[1], pixelBytes, output[0], output[1], false);
                Bytes vector = resample(rows, shape[0], shape[1], pixelBytes, output[0], output[1], true);
                ++checked;
                if (plain != vector) {
                    std::printf("FAILED resampling %d x %d (%d-byte pixels) to %d x %d\n", shape[0], shape[1],
                                pixelBytes, output[0], output[1]);
                    ++failures;
                }
            }
        }
    }
    return checked;
}

}  // namespace

int main(int argc, char** argv) {
    // Without the vector routines both decodes would run the same C code and agree, and the test
    // would pass without testing anything.
    if (!jsimd_can_ycc_rgb() || !jsimd_can_idct_islow() || !jsimd_can_h2v2_fancy_upsample()) {
        std::printf("FAILED: the library decodes without the vector routines\n");
        return 1;
    }
    struct Sampling { int h, v; } samplings[] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    // Sizes fall on and just past block edges: 64x64 fills whole blocks, while 17x9 spills one
    // pixel past a multiple of 8 or 16 each way.
    int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {5, 7}, {17, 9}, {33, 34}, {47, 19}, {64, 64}, {129, 67}, {301, 211}};
    int checked = 0;
    for (const Sampling& sampling : samplings) {
        for (const auto& size : sizes) {
            for (int quality : {100, 75, 5}) {
                std::string name = std::to_string(size[0]) + "x" + std::to_string(size[1]) + " sampled " +
                                   std::to_string(sampling.h) + "x" + std::to_string(sampling.v) + " q" +
                                   std::to_string(quality);
                Bytes jpeg = encode(size[0], size[1], 3, sampling.h, sampling.v, quality);
                check(name, jpeg);
                check(name + " random coefficients", withRandomCoefficients(jpeg));
                checked += 2;
            }
        }
    }
    check("grey 301x211", withRandomCoefficients(encode(301, 211, 1, 1, 1, 90)));
    ++checked;
    for (int k = 1; k < argc; ++k) {
        Bytes jpeg = readFile(argv[k]);
        if (jpeg.empty()) {
            std::printf("FAILED: cannot read %s\n", argv[k]);
            // An unreadable file makes the exit status 1, but the remaining files are still
            // checked.
            ++failures;
            continue;
        }
        check(argv[k], jpeg);
        ++checked;
    }
    std::printf("%d JPEGs decoded both ways in 6 layouts\n", checked);
    // The resampling runs while this line's argument is evaluated, so it must stay ahead of the
    // failure total and the exit status, which include its mismatches. Ten shapes, two pixel sizes
    // and four outputs make 80.
    std::printf("%d resamplings on both routes\n", checkResampling());
    std::printf("%d results differ\n", failures);
    return failures == 0 ? 0 : 1;
}
