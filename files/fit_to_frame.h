// Fitting a decoded picture of any size to the 240 x 320 frame: a copy at the exact size, a
// separable triangle-filter resampling with fixed-point weights otherwise.
#pragma once
#include <cstdint>
#include "core/picture.h"

constexpr int WEIGHT_UNIT = 16384;  // the weights of one table sum to this (14 fractional bits)

// The most pixels a picture may have: larger files are refused before any pixel block is
// allocated (the limit of a widely used imaging library against decompression bombs; it also
// keeps every 4-byte-a-pixel size below 2^31).
constexpr int64_t LARGEST_PICTURE_PIXELS = 178956970;
// The limit the readers apply: LARGEST_PICTURE_PIXELS unless lowered. Only the fuzz targets lower
// it, so that each of the many files they try reads in milliseconds through the same code.
int64_t picturePixelLimit();
void lowerPicturePixelLimit(int64_t pixels);

// The filter of one axis, in source pixels.
struct AxisFilter {
    double stretch;  // output size over source size (s)
    double scale;    // how far the filter is stretched: 1 when enlarging, 1/s when shrinking
    double support;  // the filter's radius
    int taps;        // the most source pixels one table of this axis holds
};

// For one output column or row: the source indices [i0, i1) it reads and one weight for each.
// The indices are 32-bit so that a source wider or taller than 32767 pixels cannot wrap.
struct WeightTable {
    int32_t i0;
    int32_t i1;
    int16_t* weights;  // room for at least taps + 1 entries
};

// The triangle of radius 1: 0 outside (-1, 1), 1 - |x| inside.
double triangleFilter(double x);

AxisFilter makeAxisFilter(int outputSize, int sourceSize);

// Where the centre of output position `position` lies in source coordinates.
double outputCentre(const AxisFilter& axis, int position);

// Fills `table` for the output position centred at `centre` on an axis `length` source pixels
// long. Column tables drop the zero weights at both ends (`trimZeros`); row tables keep them.
void buildWeightTable(const AxisFilter& axis, double centre, int length, bool trimZeros,
                      WeightTable& table);

// The resampler works row by row, so a reader can hand over each row as it is decoded: every
// source row is filtered in x as it arrives and kept in a ring of filtered rows, and each output
// row is made as soon as the last source row it reads has arrived.
struct FrameResampler;
// Rows have `pixelBytes` of 3 (blue, green, red) or 4 (blue, green, red, an unused byte) a
// pixel. Rows of 4-byte pixels must stay readable for ROW_SLACK_BYTES past their end.
// With `lastRowFirst` the rows arrive from the block's last row up (a picture stored upside
// down), and the frame is still the one of the block in its own order.
FrameResampler* beginResample(int width, int height, int pixelBytes, PictureBuffer& destination,
                              bool lastRowFirst = false);
// The same to a picture of any size: the fitting with 240 and 320 replaced by the destination's
// width and height (the frame's bytes at 240 x 320). At the source's own size the rows are copied.
FrameResampler* beginResample(int width, int height, int pixelBytes, const PictureRef& destination,
                              bool lastRowFirst = false);
constexpr int ROW_SLACK_BYTES = 32;
// The next source rows, in block order (several at once go faster).
void resampleRows(FrameResampler* resampler, const uint8_t* const* rows, int count);
void resampleRow(FrameResampler* resampler, const uint8_t* row);
// After the last row: every output row has been written; releases the working storage.
void endResample(FrameResampler* resampler);

// The same fitting for a picture stored on its side (Exif orientations 5 to 8): the stored rows
// are the upright picture's columns. Upright column x' is stored row x' (storedHeight - 1 - x'
// with `reverseColumns`), upright row u' is stored column u' (storedWidth - 1 - u' with
// `reverseRows`). The frame is the one resampleToFrame makes of the upright picture, but the
// picture is never held: the stored rows are handed over as they are decoded. Working memory
// stays small when the upright picture is at least FRAME_WIDTH wide (storedHeight >= 240).
struct TurnedResampler;
TurnedResampler* beginTurnedResample(int storedWidth, int storedHeight, int pixelBytes, bool reverseColumns,
                                     bool reverseRows, PictureBuffer& destination);
// The same to a picture of any size; small working memory needs storedHeight >= its width. At the
// upright picture's own size every stored pixel is put in its upright place.
TurnedResampler* beginTurnedResample(int storedWidth, int storedHeight, int pixelBytes, bool reverseColumns,
                                     bool reverseRows, const PictureRef& destination);
void resampleStoredRows(TurnedResampler* resampler, const uint8_t* const* rows, int count);
void endTurnedResample(TurnedResampler* resampler);

// Whether rows of 4-byte pixels may take the x pass's 256-bit route where the processor has
// it (the default). Both routes give the same bits; the tests compare them.
void allowWideVectors(bool allowed);

// Resamples a width x height block (3 bytes a pixel, blue-green-red, rows without gaps) to
// 240 x 320 pixels. Output row k is written at row k of `destination`, in the block's row order.
void resampleToFrame(const uint8_t* block, int width, int height, PictureBuffer& destination);

// Installs a decoded block in the frame: creates the three picture buffers on the first picture,
// fills shownPicture and sourcePicture (and resultPicture unless secondPictureLoad is set) top
// row first, and leaves pictureWidth x pictureHeight at 240 x 320. The caller keeps the block.
void fitToFrame(const uint8_t* block, int width, int height, bool bottomUp);

// Exchanges row k and row 319 - k of the frame: a picture fitted bottom row first comes out
// top row first.
void reverseFrameRows(PictureBuffer& picture);
// The same for a picture of any size: row k and row height - 1 - k exchange places.
void reversePictureRows(const PictureRef& picture);

// The same for a picture already fitted to the frame, top row first.
void installFittedFrame(const PictureBuffer& fitted);

// The same for a fitted frame the caller allocated (allocateOrExit): the frame itself becomes
// shownPicture, so it is not copied, and `fitted` is left holding the buffer shownPicture held
// before (null on the first picture), for the caller to release.
void adoptFittedFrame(PictureBuffer*& fitted);
