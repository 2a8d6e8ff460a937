// The BMP reader: every common uncompressed form becomes blue-green-red rows in file order, fed
// to the resampler a strip at a time and turned the right way up once fitted.
#include "files/bmp_reader.h"
#include <climits>
#include <cstring>
#include "core/memory.h"
#include "core/state.h"
#include "files/file_failure.h"
#include "files/fit_target.h"
#include "files/fit_to_frame.h"

namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_ALPHABITFIELDS = 6;
constexpr int LARGEST_INFO_HEADER = 124;
// Longer sides are refused, as JPEG's own limit of 65500 does: no real picture is longer.
constexpr int32_t LARGEST_BMP_SIDE = 65535;

// One colour channel of a 16- or 32-bit pixel: where its bits lie and how many values it has.
// Channels of at most 16 bits turn into bytes through `values`, filled once.
struct ChannelMask {
    uint32_t mask;
    int shift;
    uint32_t largest;  // the channel's value with every mask bit set
    uint8_t* values;   // byte of each channel value 0 .. largest, or null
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
    ChannelMask channel{mask, 0, 0, nullptr};
    if (mask == 0) return channel;
    while (((mask >> channel.shift) & 1) == 0) ++channel.shift;
    channel.largest = mask >> channel.shift;
    return channel;
}

uint8_t channelValue(const ChannelMask& channel, uint32_t pixel) {
    if (channel.largest == 0) return 0;
    uint64_t value = (pixel & channel.mask) >> channel.shift;
    if (channel.values != nullptr) return channel.values[value];
    return uint8_t((value * 255 + channel.largest / 2) / channel.largest);
}

// A channel of up to 16 bits gets its table of bytes: one division per value instead of one
// per pixel.
constexpr uint32_t LARGEST_TABLED_CHANNEL = 0xFFFF;

void tableChannel(ChannelMask& channel) {
    if (channel.largest == 0 || channel.largest > LARGEST_TABLED_CHANNEL) return;
    channel.values = static_cast<uint8_t*>(allocateOrExit(channel.largest + 1));
    for (uint64_t value = 0; value <= channel.largest; ++value)
        channel.values[value] = uint8_t((value * 255 + channel.largest / 2) / channel.largest);
}

void setMasks(BmpLayout& layout, uint32_t red, uint32_t green, uint32_t blue) {
    layout.red = channelMask(red);
    layout.green = channelMask(green);
    layout.blue = channelMask(blue);
}

// The OS/2 header numbers its compressions in its own way: 1 and 2 are the same runs, 3 and 4
// (Huffman, 24-bit runs) have no counterpart and are refused.
bool readOs2Compression(BmpLayout& layout) {
    if (layout.compression == 3) return fileFailure("Huffman-coded OS/2 BMP files are not supported");
    if (layout.compression == 4) return fileFailure("24-bit run-length OS/2 BMP files are not supported");
    return true;
}

bool readInfoHeader(HANDLE file, BmpLayout& layout) {
    uint8_t info[LARGEST_INFO_HEADER] = {};
    if (readBytes(file, info, 4, layout) != 4) return fileFailure("BMP header cut short");
    layout.infoSize = readU32(info);
    uint32_t size = layout.infoSize;
    if (size != 12 && size != 16 && size != 40 && size != 52 && size != 56 && size != 64 && size != 108 &&
        size != 124)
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
    // The 16- and 64-byte OS/2 headers share the first fields of the 40-byte one; a shortened
    // header's missing fields are zero.
    layout.width = int32_t(readU32(info + 4));
    layout.height = int32_t(readU32(info + 8));
    layout.bitCount = readU16(info + 14);
    layout.compression = readU32(info + 16);
    layout.coloursUsed = readU32(info + 32);
    if (size == 64) return readOs2Compression(layout);
    if (size >= 52) setMasks(layout, readU32(info + 40), readU32(info + 44), readU32(info + 48));
    return true;
}

// Checks the pixel form and sets the masks of 16- and 32-bit pixels.
bool readPixelForm(HANDLE file, BmpLayout& layout) {
    uint32_t compression = layout.compression;
    int bits = layout.bitCount;
    if (compression == BI_RLE8 || compression == BI_RLE4) {
        if (bits != (compression == BI_RLE8 ? 8 : 4))
            return fileFailure("run-length compressed BMP files of %d bits a pixel are not supported", bits);
        return true;
    }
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
    else if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24)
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
    if (layout.width > LARGEST_BMP_SIDE || layout.height > LARGEST_BMP_SIDE)
        return fileFailure("BMP size %d x %d out of range: a side may have at most %d pixels",
                           layout.width, layout.height, LARGEST_BMP_SIDE);
    if (int64_t(layout.width) * layout.height > picturePixelLimit())
        return fileFailure("picture of %d x %d pixels is too large", layout.width, layout.height);
    return true;
}

// Reads the palette of a 1-, 4- or 8-bit file, as much of it as lies before the pixels.
void readPalette(HANDLE file, BmpLayout& layout) {
    if (layout.bitCount > 8) return;
    uint32_t entries = layout.coloursUsed != 0 ? layout.coloursUsed : (1u << layout.bitCount);
    if (entries > 256) entries = 256;
    uint32_t entrySize = layout.infoSize == 12 ? 3 : 4;  // the 16-byte OS/2 header has 4-byte entries too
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

// Converts the first `pixels` pixels of one stored row to blue-green-red and an unused fourth
// byte, the pixels the resampler reads fastest.
template <int BITS>
void convertPaletteRow(const BmpLayout& layout, const uint8_t* row, int pixels, uint8_t* out) {
    constexpr int PER_BYTE = 8 / BITS;
    for (int x = 0; x < pixels; ++x, out += 4) {
        int shift = 8 - BITS * (x % PER_BYTE + 1);
        int index = (row[x / PER_BYTE] >> shift) & ((1 << BITS) - 1);
        std::memcpy(out, layout.palette[index], 3);
    }
}

template <int BYTES>
void convertMaskedRow(const BmpLayout& layout, const uint8_t* row, int pixels, uint8_t* out) {
    for (int x = 0; x < pixels; ++x, out += 4) {
        uint32_t pixel = BYTES == 2 ? readU16(row + 2 * x) : readU32(row + 4 * x);
        out[0] = channelValue(layout.blue, pixel);
        out[1] = channelValue(layout.green, pixel);
        out[2] = channelValue(layout.red, pixel);
    }
}

void convertRow(const BmpLayout& layout, const uint8_t* row, int pixels, uint8_t* out) {
    switch (layout.bitCount) {
    case 1: return convertPaletteRow<1>(layout, row, pixels, out);
    case 2: return convertPaletteRow<2>(layout, row, pixels, out);
    case 4: return convertPaletteRow<4>(layout, row, pixels, out);
    case 8: return convertPaletteRow<8>(layout, row, pixels, out);
    case 16: return convertMaskedRow<2>(layout, row, pixels, out);
    case 32: return convertMaskedRow<4>(layout, row, pixels, out);
    default:
        for (int x = 0; x < pixels; ++x, row += 3, out += 4) std::memcpy(out, row, 3);
    }
}

// Rows go to the resampler a strip at a time, read from the file in one piece and converted,
// so the reader holds a few strips whatever the picture's size.
constexpr int STRIP_ROWS = 16;

struct RowStrip {
    uint64_t stride;   // bytes of one stored row, padding included
    uint8_t* stored;   // STRIP_ROWS stored rows as the file holds them
    size_t rowBytes;   // bytes of one converted row, the resampler's slack included
    uint8_t* rows;     // STRIP_ROWS converted rows
    const uint8_t* pointers[STRIP_ROWS];
};

// Converts the `got` bytes of stored rows that arrived; the pixels a short file lacks are black.
void convertStrip(const BmpLayout& layout, RowStrip& strip, int count, uint64_t got) {
    for (int r = 0; r < count; ++r) {
        uint64_t arrived = got > r * strip.stride ? got - r * strip.stride : 0;
        if (arrived > strip.stride) arrived = strip.stride;
        int whole = int(arrived * 8 / uint64_t(layout.bitCount));
        if (whole > layout.width) whole = layout.width;
        uint8_t* out = strip.rows + r * strip.rowBytes;
        convertRow(layout, strip.stored + r * strip.stride, whole, out);
        std::memset(out + size_t(whole) * 4, 0, size_t(layout.width - whole) * 4);
    }
}

// Reads every row into the resampler. `first` is the first byte of the pixel data, read
// already; once the file has ended every further row is black.
void readRows(HANDLE file, BmpLayout& layout, uint8_t first, FrameResampler* resampler) {
    RowStrip strip;
    strip.stride = (uint64_t(layout.width) * layout.bitCount + 31) / 32 * 4;
    strip.rowBytes = size_t(layout.width) * 4 + ROW_SLACK_BYTES;
    strip.stored = static_cast<uint8_t*>(allocateOrExit(size_t(strip.stride) * STRIP_ROWS));
    strip.rows = static_cast<uint8_t*>(allocateOrExit(strip.rowBytes * STRIP_ROWS));
    std::memset(strip.rows, 0, strip.rowBytes * STRIP_ROWS);
    for (int r = 0; r < STRIP_ROWS; ++r) strip.pointers[r] = strip.rows + r * strip.rowBytes;
    strip.stored[0] = first;
    uint64_t got = 1;
    bool ended = false;
    bool black = false;  // the converted rows are black already
    for (int done = 0; done < layout.height; done += STRIP_ROWS) {
        int count = layout.height - done < STRIP_ROWS ? layout.height - done : STRIP_ROWS;
        uint64_t wanted = strip.stride * uint64_t(count);
        if (!ended) {
            got += readBytes(file, strip.stored + got, DWORD(wanted - got), layout);
            ended = got < wanted;
            if (ended) markPictureEndedEarly("black");
        }
        if (got > 0 || !black) convertStrip(layout, strip, count, got);
        black = got == 0;
        resampleRows(resampler, strip.pointers, count);
        got = 0;
    }
    releaseBlock(strip.stored);
    releaseBlock(strip.rows);
}

// Run-length pixel data, read through a buffer of its own. `first` is the data's first byte.
struct RunSource {
    HANDLE file;
    BmpLayout* layout;
    uint8_t buffer[4096];
    DWORD at;
    DWORD count;
};

bool nextRunByte(RunSource& in, uint8_t& byte) {
    if (in.at == in.count) {
        in.count = readBytes(in.file, in.buffer, sizeof in.buffer, *in.layout);
        in.at = 0;
        if (in.count == 0) {
            markPictureEndedEarly("black");  // the stream is cut short before its end-of-picture code
            return false;
        }
    }
    byte = in.buffer[in.at++];
    return true;
}

// The rows a run-length stream is drawn into: STRIP_ROWS converted rows from `first` on, black
// where no run sets a pixel. Rows go to the resampler as the stream moves past them.
struct RunCanvas {
    const BmpLayout* layout;
    FrameResampler* resampler;
    RowStrip strip;
    int first;
    int x;
    int y;
};

void passStrip(RunCanvas& canvas) {
    int count = canvas.layout->height - canvas.first < STRIP_ROWS ? canvas.layout->height - canvas.first : STRIP_ROWS;
    resampleRows(canvas.resampler, canvas.strip.pointers, count);
    std::memset(canvas.strip.rows, 0, canvas.strip.rowBytes * STRIP_ROWS);
    canvas.first += STRIP_ROWS;
}

// Moves to row y (never back); false once y is past the picture's last row.
bool moveToRow(RunCanvas& canvas, int64_t y) {
    if (y >= canvas.layout->height) return false;
    canvas.y = int(y);
    while (canvas.y >= canvas.first + STRIP_ROWS) passStrip(canvas);
    return true;
}

// Sets the next pixel of the row to palette entry `index`; past the row's end nothing is written.
void putRunPixel(RunCanvas& canvas, int index) {
    if (canvas.x >= canvas.layout->width) return;
    uint8_t* row = canvas.strip.rows + size_t(canvas.y - canvas.first) * canvas.strip.rowBytes;
    std::memcpy(row + size_t(canvas.x) * 4, canvas.layout->palette[index], 3);
    ++canvas.x;
}

// Pixel k of a run or of an absolute group: RLE8 takes whole bytes, RLE4 the high nibble first.
int runIndex(bool fourBits, uint8_t byte, int k) {
    if (!fourBits) return byte;
    return k % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

// Draws the codes of the stream until its end-of-picture code, its last byte, a code that moves
// past the last row, or a code cut short: whatever follows stays black.
void drawRuns(RunSource& in, RunCanvas& canvas, bool fourBits) {
    uint8_t count, value;
    while (nextRunByte(in, count) && nextRunByte(in, value)) {
        if (count > 0) {
            for (int k = 0; k < count; ++k) putRunPixel(canvas, runIndex(fourBits, value, k));
            continue;
        }
        if (value == 0) {  // end of row
            canvas.x = 0;
            if (!moveToRow(canvas, int64_t(canvas.y) + 1)) return;
        } else if (value == 1) {  // end of picture
            return;
        } else if (value == 2) {  // move right and up
            uint8_t dx, dy;
            if (!nextRunByte(in, dx) || !nextRunByte(in, dy)) return;
            canvas.x = canvas.x + dx < canvas.layout->width ? canvas.x + dx : canvas.layout->width;
            if (!moveToRow(canvas, int64_t(canvas.y) + dy)) return;
        } else {  // `value` pixels stored one by one, padded to a whole number of 16-bit words
            int bytes = fourBits ? (value + 1) / 2 : value;
            uint8_t byte = 0;
            for (int k = 0; k < value; ++k) {
                if ((!fourBits || k % 2 == 0) && !nextRunByte(in, byte)) return;
                putRunPixel(canvas, runIndex(fourBits, byte, k));
            }
            if (bytes % 2 == 1 && !nextRunByte(in, byte)) return;
        }
    }
}

// Reads a run-length compressed picture into the resampler, rows in file order.
void readRunRows(HANDLE file, BmpLayout& layout, uint8_t first, FrameResampler* resampler) {
    RunSource* in = static_cast<RunSource*>(allocateOrExit(sizeof(RunSource)));
    in->file = file;
    in->layout = &layout;
    in->buffer[0] = first;
    in->at = 0;
    in->count = 1;
    RunCanvas canvas{&layout, resampler, {}, 0, 0, 0};
    canvas.strip.rowBytes = size_t(layout.width) * 4 + ROW_SLACK_BYTES;
    canvas.strip.rows = static_cast<uint8_t*>(allocateOrExit(canvas.strip.rowBytes * STRIP_ROWS));
    std::memset(canvas.strip.rows, 0, canvas.strip.rowBytes * STRIP_ROWS);
    for (int r = 0; r < STRIP_ROWS; ++r) canvas.strip.pointers[r] = canvas.strip.rows + r * canvas.strip.rowBytes;
    drawRuns(*in, canvas, layout.compression == BI_RLE4);
    while (canvas.first < layout.height) passStrip(canvas);
    releaseBlock(canvas.strip.rows);
    releaseBlock(in);
}

void releaseTables(BmpLayout& layout) {
    releaseBlock(layout.red.values);
    releaseBlock(layout.green.values);
    releaseBlock(layout.blue.values);
}

}  // namespace

// Every check is made before anything is allocated; the picture is fitted into a frame of its
// own, which replaces the three picture buffers only once every row has been read.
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
    uint8_t first = 0;
    if (!skipToPixels(file, layout) || readBytes(file, &first, 1, layout) != 1)
        return fileFailure("BMP file holds no pixels: its pixel data would start at byte %u, past its end",
                           layout.pixelOffset);

    tableChannel(layout.red);
    tableChannel(layout.green);
    tableChannel(layout.blue);
    FrameResampler* resampler = beginResample(layout.width, layout.height, 4, beginFitted(layout.width, layout.height));
    if (layout.compression == BI_RLE8 || layout.compression == BI_RLE4) readRunRows(file, layout, first, resampler);
    else readRows(file, layout, first, resampler);
    endResample(resampler);
    releaseTables(layout);
    finishFitted(!layout.topDown);
    return true;
}
