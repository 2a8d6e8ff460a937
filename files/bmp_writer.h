// Writing the picture on screen as a 240 x 320 24-bit BMP file.
#pragma once
#include <cstdint>
#include "core/picture.h"
#include "platform/winapi.h"

constexpr int BMP_FILE_HEADER_BYTES = 14;
constexpr int BMP_INFO_HEADER_BYTES = 40;
constexpr int BMP_FRAME_FILE_BYTES = 230454;  // both headers and 320 rows of 720 bytes

// The two headers of a 240 x 320, 24-bit, uncompressed, bottom-up BMP file.
void fillBmpHeaders(uint8_t fileHeader[BMP_FILE_HEADER_BYTES], uint8_t infoHeader[BMP_INFO_HEADER_BYTES]);

// Copies the frame into `rows` (FRAME_BYTES) in BMP order: frame row 319 first, row 0 last.
void copyFrameBottomUp(const uint8_t* frame, uint8_t* rows);

// Writes shownPicture to `file` (created for writing) as a 230454-byte BMP file. Returns false,
// with fileFailureReason() set, when not every byte could be written. The caller closes the handle.
bool writeBmpPicture(HANDLE file);
// The same for a picture of any size: a 24-bit bottom-up BMP file, rows padded to four bytes.
bool writeBmpPictureOf(HANDLE file, const PictureRef& picture);
// The same file with its rows stored top row first (a negative height), whole, in memory: a
// block from allocateOrExit (released with releaseBlock) of `bytes` bytes; null, with
// fileFailureReason() set, for a picture too large for a BMP file. Opened, it is fitted to
// exactly the frame of the picture it was made from: the resampler takes a file's rows in their
// stored order, and a bottom-up file of the same pixels can come out a unit apart in places.
uint8_t* topDownBmpFileOf(const PictureRef& picture, size_t& bytes);
