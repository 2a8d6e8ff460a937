// Finding the orientation tag in an Exif block, every offset checked against the block's end,
// and the walk over a stored picture that reads it the right way up.
#include "files/exif_orientation.h"
#include <cstring>

namespace {

constexpr uint16_t ORIENTATION_TAG = 0x0112;
constexpr uint16_t SHORT_TYPE = 3;
constexpr size_t IFD_ENTRY_BYTES = 12;

struct TiffBytes {
    const uint8_t* data;
    size_t size;
    bool bigEndian;
};

// Does no bounds check: callers make sure beforehand that at + 2 lies within tiff.size, or at + 4
// for read32.
uint16_t read16(const TiffBytes& tiff, size_t at) {
    const uint8_t* p = tiff.data + at;
    return tiff.bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t read32(const TiffBytes& tiff, size_t at) {
    uint32_t high = read16(tiff, tiff.bigEndian ? at : at + 2);
    uint32_t low = read16(tiff, tiff.bigEndian ? at + 2 : at);
    return high << 16 | low;
}

}  // namespace

int exifOrientation(const uint8_t* data, size_t length) {
    static const uint8_t EXIF_HEADER[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (data == nullptr || length < sizeof EXIF_HEADER + 8 || std::memcmp(data, EXIF_HEADER, 6) != 0)
        return UPRIGHT_AS_STORED;
    return tiffHeaderOrientation(data + 6, length - 6);
}

int tiffHeaderOrientation(const uint8_t* data, size_t length) {
    if (data == nullptr || length < 8) return UPRIGHT_AS_STORED;
    TiffBytes tiff{data, length, false};
    if (tiff.data[0] == 'M' && tiff.data[1] == 'M') tiff.bigEndian = true;
    else if (tiff.data[0] != 'I' || tiff.data[1] != 'I') return UPRIGHT_AS_STORED;
    if (read16(tiff, 2) != 42) return UPRIGHT_AS_STORED;
    // Held in 64 bits so that adding to it cannot wrap: in 32 bits an offset of 0xFFFFFFFF plus 2
    // would become 1 and pass the check below.
    uint64_t directory = read32(tiff, 4);
    if (directory + 2 > tiff.size) return UPRIGHT_AS_STORED;
    uint16_t entries = read16(tiff, size_t(directory));
    for (uint64_t k = 0; k < entries; ++k) {
        uint64_t entry = directory + 2 + k * IFD_ENTRY_BYTES;
        // The count may promise more entries than the block holds, so each is checked before it is
        // read. With the directory at 8, entry 0 takes bytes 10 to 21 and entry 1 starts at 22.
        if (entry + IFD_ENTRY_BYTES > tiff.size) return UPRIGHT_AS_STORED;
        if (read16(tiff, size_t(entry)) != ORIENTATION_TAG) continue;
        if (read16(tiff, size_t(entry) + 2) != SHORT_TYPE || read32(tiff, size_t(entry) + 4) != 1)
            return UPRIGHT_AS_STORED;
        // A single 16-bit value sits in the first two bytes of the entry's four-byte value field,
        // in either byte order.
        int orientation = read16(tiff, size_t(entry) + 8);
        return orientation >= 1 && orientation <= 8 ? orientation : UPRIGHT_AS_STORED;
    }
    return UPRIGHT_AS_STORED;
}

// The origin is the stored corner that becomes the upright top left, and the steps lead away from
// it. For 4 x 2 pixels of 3 bytes, stride 12 and orientation 6, the result is 2 x 4 with origin
// 12, stepX -12 and stepY 3: upright (0, 0) is byte 12, the stored bottom left, and (1, 0) is byte
// 0.
UprightWalk uprightWalk(int orientation, int width, int height, int64_t stride, int pixelBytes) {
    const int64_t lastColumn = int64_t(width - 1) * pixelBytes;
    const int64_t lastRow = int64_t(height - 1) * stride;
    UprightWalk walk{width, height, 0, pixelBytes, stride};  // 1: as stored; 5 to 8 swap the sides
    switch (orientation) {
    case 2: walk = {width, height, lastColumn, -pixelBytes, stride}; break;
    case 3: walk = {width, height, lastColumn + lastRow, -pixelBytes, -stride}; break;
    case 4: walk = {width, height, lastRow, pixelBytes, -stride}; break;
    case 5: walk = {height, width, 0, stride, pixelBytes}; break;
    case 6: walk = {height, width, lastRow, -stride, pixelBytes}; break;
    case 7: walk = {height, width, lastColumn + lastRow, -stride, -pixelBytes}; break;
    case 8: walk = {height, width, lastColumn, stride, -pixelBytes}; break;
    default: break;
    }
    return walk;
}
