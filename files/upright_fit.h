// Fitting decoded rows to the frame as they arrive, the picture turned or mirrored first as its
// stored orientation says: the frame is the fitting of the upright picture. Every reader but
// BMP's hands its rows over through here.
#pragma once
#include <cstdint>
#include "files/exif_orientation.h"
#include "files/fit_to_frame.h"

struct UprightFit;

// Whether a picture of width x height may be read: both sides 1 to 65535 pixels and at most
// picturePixelLimit() pixels. Otherwise records why (naming `format`) and returns false.
bool pictureSizeAllowed(const char* format, int64_t width, int64_t height);
// The same for a picture its library decodes whole, which may also have at most `ownLimit`
// pixels: its memory grows with its size, so it gets a lower limit of its own.
bool wholePictureAllowed(const char* format, int64_t width, int64_t height, int64_t ownLimit);

// Starts fitting a width x height picture stored in `orientation` (1 to 8, the Exif values). Its
// rows will arrive top row first as 4-byte pixels (blue, green, red, unused), each readable for
// ROW_SLACK_BYTES past its end. Pictures on their side with fewer rows than the fitted width are held whole
// until the last row; every other form is fitted as it arrives, in little memory.
UprightFit* beginUprightFit(int width, int height, int orientation);
// The next `count` stored rows; they may be changed (mirrored) in place.
void fitRows(UprightFit* fit, uint8_t* const* rows, int count);
// After the last row: installs the fitted frame (pictureWidth and pictureHeight are the upright
// size while it is installed) and releases everything.
void finishUprightFit(UprightFit* fit);
// Releases everything without touching the frame (a read that failed).
void abandonUprightFit(UprightFit* fit);

// Mirrors a row of `width` pixels of `pixelBytes` (3 or 4) bytes in place.
void mirrorRow(uint8_t* row, int width, int pixelBytes);

// Hands the upright rows of a decoded block to the resampler, a strip at a time.
void resampleUpright(const uint8_t* block, const UprightWalk& walk, int pixelBytes, FrameResampler* resampler);
