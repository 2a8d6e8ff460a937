// What the fuzz targets and the regression replay run on one input: the program's own paths,
// with the input's bytes as the file or the command line.
#pragma once
#include <cstddef>
#include <cstdint>
#include "files/open_save.h"

// Writes the bytes to a file in this process's private temporary folder and opens it as Open
// and the batch tool do: opened once and judged by content (openPictureForReading), then read
// (readPictureHandle).
// Returns whether the picture was read and installed; `kind` is what the content was judged to be.
bool openPictureBytes(const uint8_t* data, size_t size, PictureKind& kind);

// Splits the bytes at every zero byte into arguments after "zenvari-batch" and parses them with
// parseBatchOptions. Stops the process (a crash the fuzzer reports) when the result breaks what
// the parser promises: an accepted command line is complete and consistent, a refused one says
// why.
void parseOptionBytes(const uint8_t* data, size_t size);

// Settings for reading thousands of files in one process: a low pixel limit keeps each file
// quick without skipping any code, and a JPEG the library cannot find memory for is refused
// instead of ending the run (the program's "Low Memory" exit is its designed answer, not a
// fault). The program's own allocations still end in exitLowMemory when they fail; under
// libFuzzer they cannot fail quietly: an allocation beyond -malloc_limit_mb is reported as an
// out-of-memory finding first, which it is, since no file within the lowered limit needs that.
void prepareReadingForFuzzing();
