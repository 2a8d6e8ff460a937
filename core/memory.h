// Allocation with the program's one answer to running out of memory.
#pragma once
#include <cstddef>
#include "core/picture.h"

// Shows "Low Memory" (empty caption, OK only) over the main window, then ends the process with
// exit code 0. Nothing is freed or saved. Without a user interface (batch work) the words go to
// standard error and the exit code is 1. Should showing the box itself run out of memory, the
// process ends at once with the same code.
[[noreturn]] void exitLowMemory();

// Makes a failed operator new anywhere in the process (the program's own code, the standard
// library, the toolkit under the desktop window) end in exitLowMemory instead of throwing
// std::bad_alloc, and ends there too on a std::bad_alloc thrown some other way that nobody
// catches.
void exitLowMemoryOnFailedNew();

// Fixed local allocation of exactly `bytes`; a failed allocation ends in exitLowMemory.
void* allocateOrExit(size_t bytes);

// The same for the bytes of a large picture (full size): where the system offers it, the block
// is backed by large memory pages, so that filling tens of megabytes costs a few hundred page
// faults instead of thousands. Released with releaseBlock.
void* allocatePictureBytes(size_t bytes);

// Releases a block from allocateOrExit (or LocalAlloc); null does nothing.
void releaseBlock(void* block);

// Creates a picture buffer when `picture` is null; ends in exitLowMemory when that fails.
void ensurePicture(PictureBuffer*& picture);

// Frees a picture buffer and sets the pointer to null; a null pointer is left alone.
void freePicture(PictureBuffer*& picture);
