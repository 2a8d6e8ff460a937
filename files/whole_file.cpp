// Reading a whole file into one block, for the readers whose libraries decode from memory.
#include <cstring>
#include "core/memory.h"
#include "files/file_failure.h"
#include "files/format_readers.h"

// Sizes the block from the file's length and reads until that many bytes are in. A read that fails
// or ends early keeps what arrived, so size can be below the file's length; the caller owns the
// block.
uint8_t* readWholeFile(HANDLE file, size_t largest, size_t& size) {
    DWORD high = 0;
    uint64_t length = GetFileSize(file, &high);
    length |= uint64_t(high) << 32;
    if (length == 0) return fileFailure("the file is empty"), nullptr;
    if (length > largest) return fileFailure("the file is larger than %zu bytes", largest), nullptr;
    uint8_t* bytes = static_cast<uint8_t*>(allocateOrExit(size_t(length)));
    size = 0;
    while (size < length) {
        // ReadFile counts in a DWORD, so longer files are read 1 GiB at a time.
        DWORD chunk = length - size < (1u << 30) ? DWORD(length - size) : (1u << 30);
        DWORD got = 0;
        if (!ReadFile(file, bytes + size, chunk, &got, nullptr) || got == 0) break;
        size += got;
    }
    if (size == 0) {
        releaseBlock(bytes);
        return fileFailure("the file cannot be read"), nullptr;
    }
    return bytes;
}
