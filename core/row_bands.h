// Splitting the rows of a picture at another size than the frame over the processors. Each band
// of rows is worked by one thread from the same source into the same output, so a procedure whose
// rows depend only on the source gives the same bits however the rows are split. The frame path
// never splits: it stays on the window thread.
#pragma once
#include <functional>

// Below this many pixels a picture is worked in one band: threads would cost more than they save.
constexpr long long BAND_SPLIT_PIXELS = 1 << 18;

// Calls work(firstRow, endRow) for consecutive bands covering rows 0 to height - 1, in parallel
// where the machine has several processors and the picture has at least BAND_SPLIT_PIXELS pixels
// of `width` per row; returns when every band is done. Where threads cannot start (the browser
// build, or the system refuses one) the remaining bands run on the calling thread.
void forEachRowBand(int width, int height, const std::function<void(int firstRow, int endRow)>& work);
