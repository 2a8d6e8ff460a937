// A second core for the fitting of a large picture: while the decoder fills one strip of rows,
// another thread feeds the strip before it to the resampler. Each strip reaches the resampler
// whole and in order, exactly as when one thread does both, so the frame is the same.
#pragma once
#include <cstdint>

struct StripWorker;

// What the worker does with each strip: feed(context, rows, count).
typedef void (*StripFeed)(void* context, uint8_t* const* rows, int count);

// Whether a picture of this many decoded pixels is worth a thread: starting one costs about what
// the fitting of a few hundred thousand pixels does.
bool stripWorkerPays(int64_t pixels);
// Starts the worker thread; null where there is no second thread to be had (one processor, no
// other processor free at the moment unless `evenIfBusy`, a build without threads, a start that
// fails), and the caller then feeds every strip itself.
StripWorker* startStripWorker(StripFeed feed, void* context, bool evenIfBusy);
// Hands over `count` (at most 16) rows; returns once the strip handed over before this one is
// done, so that its rows may be filled again.
void handOverStrip(StripWorker* worker, uint8_t* const* rows, int count);
// Waits until the last strip handed over is done, ends the thread and frees the worker. Also the
// way out when decoding fails half way: nothing of the worker outlives it.
void stopStripWorker(StripWorker* worker);
