/*
 * Builds BMP and JPEG test files as byte vectors in memory. The BMP side appends header fields in
 * file order and fills in the offset and size once the lengths before the pixels are known;
 * bmpFile then adds padded 24-bit rows behind those headers. The JPEG side drives libjpeg a row at
 * a time with pixels from a callback, and claimJpegSize can afterwards overwrite the dimensions in
 * a finished file without touching its coded data.
 */
#include "tools/picture_writers/picture_writers.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace {

// Low byte first: 0x0102 with a count of 2 appends 02 01. Bytes above `count` are dropped, and
// `count` must not pass 4, the width of the shifted value.
void putLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int count) {
    for (int k = 0; k < count; ++k) bytes.push_back(uint8_t(value >> (8 * k)));
}

// Overwrites four bytes that must already exist, since the indexing is unchecked.
void setLittleEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = uint8_t(value >> (8 * k));
}

}  // namespace

// Rounds a row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 3 words or 12 bytes.
size_t bmpStride(int64_t width, int bits) { return size_t((width * bits + 31) / 32 * 4); }

std::vector<uint8_t> bmpHeaders(const BmpHeader& header) {
    std::vector<uint8_t> bytes{'B', 'M'};
    putLittleEndian(bytes, 0, 4);  // the file's size, set below when claimed
    putLittleEndian(bytes, 0, 4);  // reserved
    putLittleEndian(bytes, 0, 4);  // the pixel offset, set below
    putLittleEndian(bytes, header.infoSize, 4);
    // The 12-byte header has 16-bit sides, no compression fields and 3-byte palette entries.
    bool core = header.infoSize == 12;
    putLittleEndian(bytes, uint32_t(header.width), core ? 2 : 4);
    putLittleEndian(bytes, uint32_t(header.height), core ? 2 : 4);
    putLittleEndian(bytes, 1, 2);  // planes
    putLittleEndian(bytes, uint32_t(header.bits), 2);
    if (!core) {
        putLittleEndian(bytes, header.compression, 4);
        putLittleEndian(bytes, header.imageSize, 4);
        putLittleEndian(bytes, header.pixelsPerMetre, 4);
        putLittleEndian(bytes, header.pixelsPerMetre, 4);
        putLittleEndian(bytes, header.coloursUsed, 4);
        putLittleEndian(bytes, 0, 4);  // important colours
        if (header.infoSize > 40) {
            for (size_t k = 0; k < 4; ++k) putLittleEndian(bytes, k < header.masks.size() ? header.masks[k] : 0, 4);
        }
        // Pads or cuts to the claimed size: at 52 the fourth mask written above falls away again.
        bytes.resize(14 + header.infoSize, 0);
        // A 40-byte header has no room for masks, so they follow it and push the pixels back.
        if (header.infoSize == 40) {
            for (uint32_t mask : header.masks) putLittleEndian(bytes, mask, 4);
        }
    }
    for (uint32_t colour : header.palette) putLittleEndian(bytes, colour, core ? 3 : 4);
    bytes.resize(bytes.size() + header.gap, 0xEE);
    // Taken after the gap is added, so the offset points past it.
    setLittleEndian(bytes, 10, uint32_t(bytes.size()));
    if (header.claimedPixelBytes >= 0) setLittleEndian(bytes, 2, uint32_t(bytes.size() + header.claimedPixelBytes));
    return bytes;
}

// `pixels` holds unpadded rows, top first, copied as they are: their bytes must already be in the
// file's channel order.
std::vector<uint8_t> bmpFile(BmpHeader header, const uint8_t* pixels) {
    header.bits = 24;
    int64_t rows = header.height < 0 ? -int64_t(header.height) : header.height;
    size_t stride = bmpStride(header.width, 24);
    header.claimedPixelBytes = int64_t(stride) * rows;
    std::vector<uint8_t> file = bmpHeaders(header);
    size_t start = file.size();
    file.resize(start + stride * size_t(rows), 0);
    size_t rowBytes = size_t(header.width) * 3;
    for (int64_t r = 0; r < rows; ++r) {
        // A positive height stores the bottom row first: of 4 rows, r = 0 takes y = 3.
        int64_t y = header.height < 0 ? r : rows - 1 - r;
        std::memcpy(&file[start + stride * size_t(r)], pixels + size_t(y) * rowBytes, rowBytes);
    }
    return file;
}

int jpegComponents(JpegColours colours) {
    switch (colours) {
    case JpegColours::Grey: return 1;
    case JpegColours::Cmyk:
    case JpegColours::Ycck: return 4;
    case JpegColours::Rgb: break;
    }
    return 3;
}

std::vector<uint8_t> encodeJpeg(const JpegForm& form, const JpegRowMaker& makeRow) {
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    // Starting from null makes libjpeg allocate the memory; pointer and size are final only after
    // jpeg_finish_compress, and the caller frees it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = JDIMENSION(form.width);
    encoder.image_height = JDIMENSION(form.height);
    encoder.input_components = jpegComponents(form.colours);
    encoder.in_color_space = form.colours == JpegColours::Grey ? JCS_GRAYSCALE
                             : form.colours == JpegColours::Rgb ? JCS_RGB
                                                                : JCS_CMYK;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, form.quality, TRUE);
    // Must follow jpeg_set_defaults, which picks the colour space itself, and precede the sampling
    // factors, which this call resets.
    if (form.colours == JpegColours::Ycck) jpeg_set_colorspace(&encoder, JCS_YCCK);
    if (form.fullColour && encoder.num_components >= 3)
        for (int c = 0; c < encoder.num_components; ++c)
            encoder.comp_info[c].h_samp_factor = encoder.comp_info[c].v_samp_factor = 1;
    if (form.progressive) jpeg_simple_progression(&encoder);
    encoder.restart_in_rows = form.restartRows;
    encoder.optimize_coding = form.optimise ? TRUE : FALSE;
    if (form.fastDct) encoder.dct_method = JDCT_IFAST;
    jpeg_start_compress(&encoder, TRUE);
    std::vector<uint8_t> row(size_t(form.width) * encoder.input_components);
    while (encoder.next_scanline < encoder.image_height) {
        makeRow(int(encoder.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    std::vector<uint8_t> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

bool claimJpegSize(std::vector<uint8_t>& file, int width, int height) {
    // Starts past the two-byte start marker and stops at the first frame marker. Height sits
    // before width, high byte first, after the marker, length and precision: 300 becomes 01 2C.
    // Without a match the file stays unchanged.
    for (size_t i = 2; i + 8 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] >= 0xC0 && file[i + 1] <= 0xC2) {
            file[i + 5] = uint8_t(height >> 8), file[i + 6] = uint8_t(height);
            file[i + 7] = uint8_t(width >> 8), file[i + 8] = uint8_t(width);
            return true;
        }
    }
    return false;
}
