// zenvari-batch: the program's readers, fitting, effects and writers applied to files from the
// command line, with no window and no message box. See batchUsage() for the command line.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#endif
#include "app/batch/batch_run.h"
#include "app/batch/options.h"
#include "core/state.h"
#include "platform/test_hooks.h"
#include "resources/resources.h"

namespace {

// A small photo costs less to work on than the fresh memory it needs: every 4 KB page the
// process touches for the first time costs a page fault. So at start-up:
// - every block below 4 MB (picture buffers, the readers' strips, the encoders' work) comes from
//   the heap and goes back to it when freed, for the next picture to reuse; larger blocks, which
//   only pictures far beyond the frame need, are still mapped and unmapped on their own;
// - the heap's first growth reaches 8 MB, and its 2 MB-aligned part is offered to the system for
//   huge pages: where the system grants them, one fault stands for 512.
void prepareTheHeap() {
#if defined(__GLIBC__)
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 8 << 20);
    // A block larger than what is left of the heap makes it grow by 8 MB beyond the block; freed,
    // the block goes back to the heap's free end, where the next block will start.
    void* probe = std::malloc(256 << 10);
    if (probe == nullptr) return;
    const uintptr_t base = reinterpret_cast<uintptr_t>(probe);
    const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(HUGE_PAGE - 1);
    std::free(probe);
    const uintptr_t start = (base + 4096 + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (end <= start) return;
    // Kept for the whole run and never touched: the blocks that follow start at the boundary.
    static void* const spacer = std::malloc(start - base - 64);
    if (spacer != nullptr) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    prepareTheHeap();
    BatchOptions options;
    std::string error;
    if (!parseBatchOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "zenvari-batch: %s (see zenvari-batch --help)\n", error.c_str());
        return 2;
    }
    if (options.version) {
        std::puts("zenvari-batch " ZENVARI_VERSION);
        return 0;
    }
    if (options.help) {
        std::fputs(batchUsage().c_str(), stdout);
        return 0;
    }
    // A test hook: the flush to the disk after this many successful ones fails, as on a disk error.
    if (const char* flushes = std::getenv("ZENVARI_BATCH_FAIL_FLUSH")) failFlushAfter(std::atoi(flushes));
    // A test hook: standard input larger than this many bytes is refused.
    if (const char* largest = std::getenv("ZENVARI_BATCH_LARGEST_INPUT")) limitStandardInput(std::strtoull(largest, nullptr, 10));
    resetProgramState();
    appInstance = &programResources;  // the stickers' bitmaps
    // A file's own failed allocation fails that file; this is for the rest of the run.
    try {
        return options.outDir.empty() ? convertOne(options) : convertMany(options);
    } catch (const std::bad_alloc&) {
        std::fputs("zenvari-batch: not enough memory\n", stderr);
        return 1;
    }
}
