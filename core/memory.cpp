#include "core/memory.h"
#include <cstdio>
#include <cstdlib>
#include "core/state.h"
#include "platform/host.h"

void exitLowMemory() {
    if (currentHost() == nullptr) {
        // Without a user interface (the batch tool) there is nobody to see the box: say it on
        // standard error and fail, so that a script does not take the run for a success.
        std::fputs("Low Memory\n", stderr);
        std::exit(1);
    }
    MessageBoxW(mainWindow, L"Low Memory", L"", MB_OK);
    std::exit(0);
}

void* allocateOrExit(size_t bytes) {
    void* block = LocalAlloc(LMEM_FIXED, bytes);
    if (block == nullptr) exitLowMemory();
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
