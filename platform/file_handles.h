// File handles that are not named files: bytes already in memory, and standard output. The
// readers and writers use them exactly as they use a file (ReadFile, WriteFile, CloseHandle).
#pragma once
#include <vector>
#include "platform/winapi.h"

// A handle that reads `bytes` from the first to the last, then reports the end. It cannot be
// written.
HANDLE openMemoryFile(std::vector<BYTE> bytes);

// A handle that writes to standard output; closing it leaves standard output itself open.
// INVALID_HANDLE_VALUE when there is no standard output.
HANDLE openStandardOutput();
