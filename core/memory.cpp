#include "core/memory.h"
#include <cstdlib>
#include "core/state.h"

void exitLowMemory() {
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
