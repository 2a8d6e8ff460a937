// Readers of the formats beyond JPEG and BMP, each through the library Debian keeps for it. They
// are built where those libraries are (ZENVARI_MORE_FORMATS); the browser build leaves them out.
//
// Each reads a file from `file` (open for reading at its start), checks the picture's size from
// its header before any pixel block is allocated (a side over 65535 pixels, or more pixels than
// picturePixelLimit(), is refused), and installs it in the frame through the same fitting as
// JPEG: samples of 16 bits are rounded to 8, transparency is laid over white, and a stored
// orientation turns the picture upright. Each returns false, with the frame and the editing state
// untouched and fileFailureReason() set, for a file it cannot read whole. The caller closes the
// handle.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/winapi.h"

// Every colour type and depth, Adam7 interlacing included; the orientation of an eXIf chunk
// before the pixel data. Rows stream, except an interlaced picture's, whose even rows are held
// (in 8-bit samples) until the last pass; an interlaced picture may have at most 100,000,000
// pixels.
bool readPngPicture(HANDLE file);
// Lossy and lossless; an animation opens its first frame on its canvas (the frame alone decoded,
// the canvas fitted row by row). Decoded whole: a picture or frame of at most 16,777,216 pixels.
bool readWebpPicture(HANDLE file);
// HEIC, HEIF and AVIF: the primary picture with its own turn and mirror applied. Decoded whole:
// at most 25,000,000 pixels (10,000,000 of more than 8 bits a sample), which every grid and
// overlay in the file must keep to as well.
bool readHeifPicture(HANDLE file);
// The first page, in strips or tiles: 1- to 16-bit grey, 8- and 16-bit colour, palettes, with or
// without alpha, turned by its orientation tag. Other forms (YCbCr, CMYK, separate planes) are
// decoded whole by the library's own conversion.
bool readTiffPicture(HANDLE file);
// The first frame on the logical screen, which is white wherever the frame does not cover it
// or is transparent. Rows stream, except an interlaced frame's, whose part on the screen is held.
bool readGifPicture(HANDLE file);

// The largest files the readers that decode whole take. A WebP file's own size field is 32 bits;
// the HEIF files phones write are a few megabytes, and a gigabyte is far beyond any real one.
constexpr size_t LARGEST_WEBP_FILE = 0xFFFFFFFFu;
constexpr size_t LARGEST_HEIF_FILE = size_t(1) << 30;

// The whole of `file` in a block of its own (allocateOrExit), for the formats decoded whole.
// Null, with fileFailureReason() set, for an empty file or one over `largest` bytes.
uint8_t* readWholeFile(HANDLE file, size_t largest, size_t& size);
