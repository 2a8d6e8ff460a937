// The BMP writer: shownPicture as a 240 x 320, 24-bit, bottom-up file of 230454 bytes.
#include "files/bmp_writer.h"
#include <cstring>
#include "core/memory.h"
#include "core/state.h"
#include "files/file_failure.h"

namespace {

// Stores the low 16 bits, low byte first, whatever the machine's own byte order or the alignment
// of `at`; higher bits of `value` are dropped.
void putU16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
// Low half first. putU16 drops the upper bits, so the whole value can be passed for it: 230454
// (0x00038436) is stored as 36 84 03 00.
void putU32(uint8_t* at, uint32_t value) {
    putU16(at, value);
    putU16(at + 2, value >> 16);
}

// WriteFile can succeed after storing fewer bytes than asked, so a short count is a failure too.
bool writeAll(HANDLE file, const void* bytes, DWORD count) {
    DWORD written = 0;
    return WriteFile(file, bytes, count, &written, nullptr) && written == count;
}

}  // namespace

// Both headers are cleared first, so every field not set below is zero.
void fillBmpHeaders(uint8_t fileHeader[BMP_FILE_HEADER_BYTES], uint8_t infoHeader[BMP_INFO_HEADER_BYTES]) {
    std::memset(fileHeader, 0, BMP_FILE_HEADER_BYTES);
    std::memset(infoHeader, 0, BMP_INFO_HEADER_BYTES);
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    putU32(fileHeader + 2, BMP_FRAME_FILE_BYTES);
    putU32(fileHeader + 10, BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES);
    putU32(infoHeader, BMP_INFO_HEADER_BYTES);
    putU32(infoHeader + 4, FRAME_WIDTH);
    putU32(infoHeader + 8, FRAME_HEIGHT);  // positive: bottom row first
    putU16(infoHeader + 12, 1);
    putU16(infoHeader + 14, 24);
    putU32(infoHeader + 20, FRAME_BYTES);  // compression 0 and the rest stay 0
}

// Frame row 0 lands in row 319 and row 319 in row 0. Rows need no padding: 240 pixels of 3 bytes
// make 720, already a multiple of four. The two buffers must not overlap.
void copyFrameBottomUp(const uint8_t* frame, uint8_t* rows) {
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        std::memcpy(rows + size_t(FRAME_HEIGHT - 1 - y) * FRAME_ROW_BYTES,
                    frame + size_t(y) * FRAME_ROW_BYTES, FRAME_ROW_BYTES);
}

namespace {

// Rows of a picture of any size are written this many at a time, bottom row first, each padded
// to a multiple of four bytes.
constexpr int BMP_WRITE_ROWS = 64;

// `topDown`: the rows are stored top row first, which a negative height says.
void fillHeadersOf(const PictureRef& picture, size_t paddedRow, bool topDown, uint8_t fileHeader[BMP_FILE_HEADER_BYTES],
                   uint8_t infoHeader[BMP_INFO_HEADER_BYTES]) {
    size_t pixelBytes = paddedRow * size_t(picture.height);
    std::memset(fileHeader, 0, BMP_FILE_HEADER_BYTES);
    std::memset(infoHeader, 0, BMP_INFO_HEADER_BYTES);
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    putU32(fileHeader + 2, uint32_t(BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES + pixelBytes));
    putU32(fileHeader + 10, BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES);
    putU32(infoHeader, BMP_INFO_HEADER_BYTES);
    putU32(infoHeader + 4, uint32_t(picture.width));
    putU32(infoHeader + 8, topDown ? uint32_t(-int64_t(picture.height)) : uint32_t(picture.height));
    putU16(infoHeader + 12, 1);
    putU16(infoHeader + 14, 24);
    putU32(infoHeader + 20, uint32_t(pixelBytes));
}

size_t paddedRowOf(const PictureRef& picture) { return (rowBytesOf(picture) + 3) / 4 * 4; }

// Every size a reader takes fits: 178956970 pixels of 3 bytes are far below 4 GiB.
bool fitsInBmp(const PictureRef& picture) {
    return paddedRowOf(picture) * size_t(picture.height) <= 0xFFFFFFFFu - 64 ||
           fileFailure("picture too large for a BMP file");
}

// The file's rows `first` .. `first` + `count` - 1, counted from its first (the picture's
// bottom row, or its top row when `topDown`), each padded with zeros to `paddedRow` bytes.
void copyRows(const PictureRef& picture, bool topDown, int first, int count, size_t paddedRow, uint8_t* rows) {
    const size_t rowBytes = rowBytesOf(picture);
    for (int k = 0; k < count; ++k) {
        uint8_t* row = rows + size_t(k) * paddedRow;
        const int y = topDown ? first + k : picture.height - 1 - first - k;
        std::memcpy(row, pixelAt(picture, 0, y), rowBytes);
        std::memset(row + rowBytes, 0, paddedRow - rowBytes);
    }
}

}  // namespace

bool writeBmpPictureOf(HANDLE file, const PictureRef& picture) {
    if (!fitsInBmp(picture)) return false;
    const size_t paddedRow = paddedRowOf(picture);
    uint8_t fileHeader[BMP_FILE_HEADER_BYTES];
    uint8_t infoHeader[BMP_INFO_HEADER_BYTES];
    fillHeadersOf(picture, paddedRow, false, fileHeader, infoHeader);
    bool written = writeAll(file, fileHeader, sizeof fileHeader) && writeAll(file, infoHeader, sizeof infoHeader);
    uint8_t* rows = static_cast<uint8_t*>(allocateOrExit(paddedRow * BMP_WRITE_ROWS));
    for (int done = 0; written && done < picture.height;) {
        int count = picture.height - done < BMP_WRITE_ROWS ? picture.height - done : BMP_WRITE_ROWS;
        copyRows(picture, false, done, count, paddedRow, rows);
        written = writeAll(file, rows, DWORD(paddedRow * size_t(count)));
        done += count;
    }
    releaseBlock(rows);
    return written || fileFailure("could not write the whole file (is the disk full?)");
}

uint8_t* topDownBmpFileOf(const PictureRef& picture, size_t& bytes) {
    if (!fitsInBmp(picture)) return nullptr;
    const size_t paddedRow = paddedRowOf(picture);
    const size_t headerBytes = BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES;
    bytes = headerBytes + paddedRow * size_t(picture.height);
    uint8_t* file = static_cast<uint8_t*>(allocateOrExit(bytes));
    fillHeadersOf(picture, paddedRow, true, file, file + BMP_FILE_HEADER_BYTES);
    copyRows(picture, true, 0, picture.height, paddedRow, file + headerBytes);
    return file;
}

// Sets the shared picture size to the frame's before writing, so it stays changed even when the
// write fails.
bool writeBmpPicture(HANDLE file) {
    pictureWidth = FRAME_WIDTH;
    pictureHeight = FRAME_HEIGHT;
    uint8_t fileHeader[BMP_FILE_HEADER_BYTES];
    uint8_t infoHeader[BMP_INFO_HEADER_BYTES];
    fillBmpHeaders(fileHeader, infoHeader);
    uint8_t* rows = static_cast<uint8_t*>(allocateOrExit(FRAME_BYTES));
    copyFrameBottomUp(shownPicture->bytes, rows);
    bool written = writeAll(file, fileHeader, sizeof fileHeader) &&
                   writeAll(file, infoHeader, sizeof infoHeader) && writeAll(file, rows, FRAME_BYTES);
    releaseBlock(rows);
    return written || fileFailure("could not write the whole file (is the disk full?)");
}
