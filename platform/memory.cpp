/*
 * Allocates through malloc and free, with a countdown that makes one LocalAlloc fail: after
 * failAllocationAfter(2), two calls succeed, the third returns null and later ones succeed again.
 */
#include <cstdlib>
#include "platform/test_hooks.h"
#include "platform/winapi.h"

namespace {
int allocationsBeforeFailure = -1;  // -1: never fail
}

void failAllocationAfter(int successfulAllocations) {
    allocationsBeforeFailure = successfulAllocations;
}

void* LocalAlloc(UINT, size_t bytes) {
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        return nullptr;
    }
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    // malloc(0) may return null, which a caller would take for a failure.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* LocalFree(void* block) {
    std::free(block);
    return nullptr;
}
