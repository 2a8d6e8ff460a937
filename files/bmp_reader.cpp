// The BMP reader: every common uncompressed form becomes a block of blue-green-red rows in file
// order, which fitToFrame turns the right way up.
#include "files/bmp_reader.h"
#include <climits>
#include <cstring>
#include "core/memory.h"
#include "core/state.h"
#include "files/file_failure.h"
#include "files/fit_to_frame.h"

namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_ALPHABITFIELDS = 6;
constexpr int LARGEST_INFO_HEADER = 124;

// One colour channel of a 16- or 32-bit pixel: where its bits lie and how many values it has.
struct ChannelMask {
    uint32_t mask;
    int shift;
    uint32_t largest;  // the channel's value with every mask bit set
};

// What the headers say about the pixels.
struct BmpLayout {
    uint32_t pixelOffset;
    uint32_t infoSize;
    int32_t width;
    int32_t height;  // made positive; `topDown` keeps the sign
    bool topDown;
    int bitCount;
    uint32_t compression;
    uint32_t coloursUsed;
    ChannelMask red, green, blue;
    uint8_t palette[256][3];  // blue, green, red; entries the file lacks stay black
    uint64_t position;        // bytes of the file read so far
};

uint16_t readU16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }
uint32_t readU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// Reads up to `count` bytes; returns how many arrived (a failed read counts as none).
DWORD readBytes(HANDLE file, void* buffer, DWORD count, BmpLayout& layout) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, count, &got, nullptr)) got = 0;
    layout.position += got;
    return got;
}

ChannelMask channelMask(uint32_t mask) {
    ChannelMask channel{mask, 0, 0};
    if (mask == 0) return channel;
    while (((mask >> channel.shift) & 1) == 0) ++channel.shift;
    channel.largest = mask >> channel.shift;
    return channel;
}

uint8_t channelValue(const ChannelMask& channel, uint32_t pixel) {
    if (channel.largest == 0) return 0;
    uint64_t value = (pixel & channel.mask) >> channel.shift;
    return uint8_t((value * 255 + channel.largest / 2) / channel.largest);
}

void setMasks(BmpLayout& layout, uint32_t red, uint32_t green, uint32_t blue) {
    layout.red = channelMask(red);
    layout.green = channelMask(green);
    layout.blue = channelMask(blue);
}

bool readInfoHeader(HANDLE file, BmpLayout& layout) {
    uint8_t info[LARGEST_INFO_HEADER] = {};
    if (readBytes(file, info, 4, layout) != 4) return fileFailure("BMP header cut short");
    layout.infoSize = readU32(info);
    uint32_t size = layout.infoSize;
    if (size != 12 && size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
        return fileFailure("unsupported BMP info header of %u bytes", size);
    if (readBytes(file, info + 4, size - 4, layout) != size - 4)
        return fileFailure("BMP header cut short");
    if (size == 12) {
        layout.width = readU16(info + 4);
        layout.height = readU16(info + 6);
        layout.bitCount = readU16(info + 10);
        layout.compression = BI_RGB;
        layout.coloursUsed = 0;
        return true;
    }
    layout.width = int32_t(readU32(info + 4));
    layout.height = int32_t(readU32(info + 8));
    layout.bitCount = readU16(info + 14);
    layout.compression = readU32(info + 16);
    layout.coloursUsed = readU32(info + 32);
    if (size >= 52) setMasks(layout, readU32(info + 40), readU32(info + 44), readU32(info + 48));
    return true;
}

// Checks the pixel form and sets the masks of 16- and 32-bit pixels.
bool readPixelForm(HANDLE file, BmpLayout& layout) {
    uint32_t compression = layout.compression;
    int bits = layout.bitCount;
    if (compression == BI_RLE8 || compression == BI_RLE4)
        return fileFailure("run-length compressed BMP files are not supported");
    if (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS) {
        if (bits != 16 && bits != 32)
            return fileFailure("BMP bit-field masks with %d bits a pixel", bits);
        if (layout.infoSize == 40) {
            uint8_t masks[16];
            DWORD count = compression == BI_ALPHABITFIELDS ? 16 : 12;
            if (readBytes(file, masks, count, layout) != count)
                return fileFailure("BMP header cut short");
            setMasks(layout, readU32(masks), readU32(masks + 4), readU32(masks + 8));
        }
        return true;
    }
    if (compression != BI_RGB) return fileFailure("unsupported BMP compression %u", compression);
    if (bits == 16) setMasks(layout, 0x7C00, 0x03E0, 0x001F);
    else if (bits == 32) setMasks(layout, 0xFF0000, 0x00FF00, 0x0000FF);
    else if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return fileFailure("BMP files of %d bits a pixel are not supported", bits);
    return true;
}

bool checkSize(BmpLayout& layout) {
    if (layout.height < 0) {
        if (layout.height == INT32_MIN) return fileFailure("BMP height out of range");
        layout.height = -layout.height;
        layout.topDown = true;
    }
    if (layout.width <= 0 || layout.height <= 0)
        return fileFailure("BMP size %d x %d out of range", layout.width, layout.height);
    if (int64_t(layout.width) * layout.height > picturePixelLimit())
        return fileFailure("picture of %d x %d pixels is too large", layout.width, layout.height);
    return true;
}

// Reads the palette of a 1-, 4- or 8-bit file, as much of it as lies before the pixels.
void readPalette(HANDLE file, BmpLayout& layout) {
    if (layout.bitCount > 8) return;
    uint32_t entries = layout.coloursUsed != 0 ? layout.coloursUsed : (1u << layout.bitCount);
    if (entries > 256) entries = 256;
    uint32_t entrySize = layout.infoSize == 12 ? 3 : 4;
    uint64_t room = layout.pixelOffset > layout.position ? layout.pixelOffset - layout.position : 0;
    if (uint64_t(entries) * entrySize > room) entries = uint32_t(room / entrySize);
    uint8_t bytes[256 * 4];
    DWORD got = readBytes(file, bytes, entries * entrySize, layout);
    for (uint32_t k = 0; k < got / entrySize; ++k) std::memcpy(layout.palette[k], bytes + k * entrySize, 3);
}

// Reads and drops the bytes up to the pixel data; false when the file ends first.
bool skipToPixels(HANDLE file, BmpLayout& layout) {
    uint8_t spare[4096];
    while (layout.position < layout.pixelOffset) {
        uint64_t left = layout.pixelOffset - layout.position;
        DWORD count = DWORD(left < sizeof spare ? left : sizeof spare);
        if (readBytes(file, spare, count, layout) != count) return false;
    }
    return true;
}

// Converts the first `pixels` pixels of one stored row to blue-green-red.
void convertRow(const BmpLayout& layout, const uint8_t* row, int pixels, uint8_t* out) {
    int bits = layout.bitCount;
    if (bits == 24) {
        std::memcpy(out, row, size_t(pixels) * 3);
        return;
    }
    for (int x = 0; x < pixels; ++x, out += 3) {
        if (bits <= 8) {
            int perByte = 8 / bits;
            int shift = 8 - bits * (x % perByte + 1);
            int index = (row[x / perByte] >> shift) & ((1 << bits) - 1);
            std::memcpy(out, layout.palette[index], 3);
            continue;
        }
        uint32_t pixel = bits == 16 ? readU16(row + 2 * x) : readU32(row + 4 * x);
        out[0] = channelValue(layout.blue, pixel);
        out[1] = channelValue(layout.green, pixel);
        out[2] = channelValue(layout.red, pixel);
    }
}

// Reads every row into the block; the pixels a short file lacks stay black.
void readRows(HANDLE file, BmpLayout& layout, bool pixelsReached, uint8_t* block) {
    const uint64_t stride = (uint64_t(layout.width) * layout.bitCount + 31) / 32 * 4;
    const size_t rowBytes = size_t(layout.width) * 3;
    uint8_t* row = static_cast<uint8_t*>(allocateOrExit(stride));
    bool more = pixelsReached;
    for (int r = 0; r < layout.height; ++r) {
        uint8_t* out = block + size_t(r) * rowBytes;
        DWORD got = more ? readBytes(file, row, DWORD(stride), layout) : 0;
        if (got < stride) more = false;
        int whole = int(uint64_t(got) * 8 / layout.bitCount);
        if (whole > layout.width) whole = layout.width;
        convertRow(layout, row, whole, out);
        std::memset(out + size_t(whole) * 3, 0, rowBytes - size_t(whole) * 3);
    }
    releaseBlock(row);
}

}  // namespace

bool readBmpPicture(HANDLE file) {
    BmpLayout layout = {};
    uint8_t fileHeader[14];
    if (readBytes(file, fileHeader, 14, layout) != 14 || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return fileFailure("not a BMP file");
    layout.pixelOffset = readU32(fileHeader + 10);
    if (!readInfoHeader(file, layout) || !readPixelForm(file, layout) || !checkSize(layout))
        return false;
    readPalette(file, layout);
    if (layout.pixelOffset < layout.position)
        return fileFailure("BMP pixel data offset %u lies inside the headers", layout.pixelOffset);
    bool pixelsReached = skipToPixels(file, layout);

    uint8_t* block = static_cast<uint8_t*>(
        allocateOrExit(size_t(layout.width) * size_t(layout.height) * 3));
    readRows(file, layout, pixelsReached, block);
    pictureWidth = layout.width;
    pictureHeight = layout.height;
    fitToFrame(block, layout.width, layout.height, !layout.topDown);
    releaseBlock(block);
    return true;
}
