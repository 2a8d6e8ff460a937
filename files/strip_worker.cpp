#include "files/strip_worker.h"
#include <cstring>
#include <new>
#if !defined(__EMSCRIPTEN__)
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>
#endif

namespace {
constexpr int MOST_ROWS = 16;
constexpr int64_t PIXELS_WORTH_A_THREAD = 2000000;
}  // namespace

bool stripWorkerPays(int64_t pixels) { return pixels >= PIXELS_WORTH_A_THREAD; }

#if defined(__EMSCRIPTEN__)

// The browser build runs on one thread.
struct StripWorker {};
StripWorker* startStripWorker(StripFeed, void*, bool) { return nullptr; }
void handOverStrip(StripWorker*, uint8_t* const*, int) {}
void stopStripWorker(StripWorker*) {}

#else

// One word says what the worker has: 0 nothing (it is idle), a row count (a strip to feed), or
// ENDING. Each side sleeps on the word until the other changes it.
struct StripWorker {
    StripFeed feed;
    void* context;
    std::atomic<int> state{0};
    uint8_t* rows[MOST_ROWS];
    std::thread thread;
};

namespace {

constexpr int ENDING = -1;

// Waits until the state is no longer `from` and returns it.
int waitForChange(std::atomic<int>& state, int from) {
    for (;;) {
        int now = state.load(std::memory_order_acquire);
        if (now != from) return now;
        state.wait(from, std::memory_order_acquire);
    }
}

void set(std::atomic<int>& state, int value) {
    state.store(value, std::memory_order_release);
    state.notify_all();
}

void workerLoop(StripWorker* worker) {
    for (;;) {
        int count = waitForChange(worker->state, 0);
        if (count == ENDING) return;
        worker->feed(worker->context, worker->rows, count);
        set(worker->state, 0);
    }
}

// Waits until the worker has fed the strip it holds, if any.
void waitUntilIdle(StripWorker* worker) {
    int now = worker->state.load(std::memory_order_acquire);
    while (now > 0) now = waitForChange(worker->state, now);
}

// Whether another processor is free now: fewer threads are running than there are processors,
// this one included (Linux says how many run in /proc/loadavg). A thread on a processor that
// is busy would only take turns with the decoder, and each hand-over would cost a wake-up.
bool anotherProcessorFree() {
    const unsigned processors = std::thread::hardware_concurrency();
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (file == nullptr) return true;
    unsigned running = 0;
    bool read = std::fscanf(file, "%*s %*s %*s %u/", &running) == 1;
    std::fclose(file);
    return !read || running < processors;
}

}  // namespace

StripWorker* startStripWorker(StripFeed feed, void* context, bool evenIfBusy) {
    if (std::thread::hardware_concurrency() < 2 || !(evenIfBusy || anotherProcessorFree())) return nullptr;
    StripWorker* worker = new (std::nothrow) StripWorker;
    if (worker == nullptr) return nullptr;
    worker->feed = feed;
    worker->context = context;
    try {
        worker->thread = std::thread(workerLoop, worker);
    } catch (const std::system_error&) {
        delete worker;
        return nullptr;
    }
    return worker;
}

void handOverStrip(StripWorker* worker, uint8_t* const* rows, int count) {
    waitUntilIdle(worker);
    std::memcpy(worker->rows, rows, sizeof(uint8_t*) * size_t(count));
    set(worker->state, count);
}

void stopStripWorker(StripWorker* worker) {
    waitUntilIdle(worker);
    set(worker->state, ENDING);
    worker->thread.join();
    delete worker;
}

#endif
