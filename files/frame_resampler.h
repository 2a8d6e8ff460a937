// The resampler's working record and the routines of its 256-bit route
// (fit_to_frame_wide.cpp), shared with the plain route in fit_to_frame.cpp.
#pragma once
#include "files/fit_to_frame.h"

// The rounding of both passes, shared by every route (upright, turned, wide) so that they give
// the same bits. The x pass keeps six fractional bits of a weighted sum of bytes (weights add
// up to 16384): (128 + sum) >> 8.
inline int16_t filteredValue(int32_t sum) { return int16_t((128 + sum) >> 8); }
// The y pass turns a weighted sum of filtered values into a byte: (acc + 2^19) >> 20, clamped
// to 0..255.
inline uint8_t outputByte(int32_t acc) {
    int32_t value = (acc + 524288) >> 20;
    return uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The plain x pass runs its dot products over whole groups of this many weights (padded with
// zero weights), so the compiler can keep them in vector registers.
constexpr int LANES = 8;
// The wide route reads eight 4-byte pixels at a time; its weight groups hold 32 values.
constexpr int WIDE_PIXELS = 8;
constexpr int WIDE_GROUP_VALUES = 32;
// Where no column reads more than this many pixels (sources at most twice the frame's width), the
// wide route puts two columns in one register, one in each 128-bit half, instead of leaving half
// of a column's group at weight 0.
constexpr int NARROW_PIXELS = 4;
// Wider filters than this (sources over 120000 pixels wide) take the plain route: the wide
// route's weight groups would grow too large.
constexpr int WIDE_MOST_TAPS = 1024;
// Rows are filtered in x up to this many at a time, then every output row they complete is made.
constexpr int ROW_BLOCK = 8;
// The y pass adds this many filtered values at a time.
constexpr int ROW_VALUES_STEP = 16;

// Everything one resampling works with, allocated at its start and released at its end.
struct FrameResampler {
    int width;
    int height;
    int pixelBytes;
    PictureRef destination;  // the frame, or a picture of any size (outputWidth x outputHeight)
    int outputWidth;
    int outputHeight;
    bool sameSize;  // output size = source size: every table is the pixel itself, so rows pass through
    AxisFilter xAxis;
    AxisFilter yAxis;
    // Output columns with the same table get the same values in every row, so they are filtered
    // once: `columns` holds the distinct tables (classes) in column order, and each output column
    // takes the values of its class. A picture one pixel wide has one class, so its cost follows
    // its pixels, not the 240 columns of the frame.
    int classes;
    int32_t* classOf;  // outputWidth entries
    int rowValues;  // 3 values a class, rounded up to ROW_VALUES_STEP
    int slotValues;  // a ring slot: rowValues and one spare (see filterRowsWide)
    WeightTable* columns;  // outputWidth tables, of which the first `classes` are used
    int* paddedCounts;     // each class's weight count rounded up to LANES
    int16_t* columnWeights;
    int16_t* planes;  // the current source row split into blue, green, red planes
    int planeLength;  // width + LANES: the padding lets a padded dot product run past i1
    bool wide;        // the x pass takes the wide route
    bool narrow;      // ... two columns at a time (every class at most NARROW_PIXELS)
    bool wideRows;    // the y pass adds rows in pairs with 256-bit instructions
    int16_t* wideWeights;
    int* wideStarts;  // where each class's weight groups begin in wideWeights
    int* wideGroups;
    int ringSlots;     // y taps + 1 + ROW_BLOCK: room for every row a waiting output row needs
    int16_t* ring;     // filtered rows of slotValues values; source row r lives in slot r % ringSlots
    int32_t* accumulators;    // the plain y pass's sums
    uint8_t* classPixels;     // one output row, a pixel per class
    const int16_t** yRows;    // the wide y pass's rows of non-zero weight and their weights
    int32_t* yWeights;
    WeightTable rowTable;  // the table of output row nextOutput
    int rowsIn;
    bool lastRowFirst;  // rows arrive bottom row first; output rows are made from the last up
    int nextOutput;
};

// The wide route (256-bit, or the browser's 128-bit vectors in two halves), taken only where
// processorHasWideVectors() holds.
bool processorHasWideVectors();
// Lays the column tables' weights out in the groups the wide x pass reads: a class's pixels in
// groups of WIDE_PIXELS, or, on the narrow route, two classes a group.
void buildWideWeights(FrameResampler& work);
// The x pass of `count` (1 to ROW_BLOCK) rows of 4-byte pixels into their ring slots.
void filterRowsWide(FrameResampler& work, const uint8_t* const* rows, int16_t* const* slots, int count);
// The y pass of one output row with 256-bit instructions: `count` filtered rows of `values` values
// (a multiple of ROW_VALUES_STEP) times their weights, rounded and clamped to bytes by outputByte's
// rule into `out`.
void filterRowsInYWide(const int16_t* const* rows, const int32_t* weights, int count, int values, uint8_t* out);
