#include "core/memory.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include "core/state.h"
#include "platform/host.h"
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

void exitLowMemory() {
    static bool ending = false;
    if (ending) std::_Exit(currentHost() == nullptr ? 1 : 0);  // the box itself ran out: end without it
    ending = true;
    if (currentHost() == nullptr) {
        // Without a user interface (the batch tool) there is nobody to see the box: say it on
        // standard error and fail, so that a script does not take the run for a success.
        std::fputs("Low Memory\n", stderr);
        std::exit(1);
    }
    MessageBoxW(mainWindow, L"Low Memory", L"", MB_OK);
    std::exit(0);
}

namespace {

std::terminate_handler usualTerminate = nullptr;  // says what else went uncaught

void onTerminate() {
    if (std::exception_ptr uncaught = std::current_exception()) {
        try {
            std::rethrow_exception(uncaught);
        } catch (const std::bad_alloc&) {
            exitLowMemory();
        } catch (...) {
        }
    }
    if (usualTerminate != nullptr) usualTerminate();
    std::abort();
}

}  // namespace

void exitLowMemoryOnFailedNew() {
    std::set_new_handler(exitLowMemory);
    std::terminate_handler previous = std::set_terminate(onTerminate);
    if (previous != onTerminate) usualTerminate = previous;
}

void* allocateOrExit(size_t bytes) {
    void* block = LocalAlloc(LMEM_FIXED, bytes);
    if (block == nullptr) exitLowMemory();
    return block;
}

void* allocatePictureBytes(size_t bytes) {
    void* block = allocateOrExit(bytes);
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    constexpr uintptr_t LARGE_PAGE = uintptr_t(2) << 20;
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(LARGE_PAGE - 1);
    // Only a hint: where large pages are off, nothing changes.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
    return block;
}

void releaseBlock(void* block) {
    if (block != nullptr) LocalFree(block);
}

void ensurePicture(PictureBuffer*& picture) {
    if (picture == nullptr) picture = static_cast<PictureBuffer*>(allocateOrExit(sizeof(PictureBuffer)));
}

void freePicture(PictureBuffer*& picture) {
    if (picture == nullptr) return;
    LocalFree(picture);
    picture = nullptr;
}
