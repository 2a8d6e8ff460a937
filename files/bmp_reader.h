// Reading BMP files into the frame.
#pragma once
#include "platform/winapi.h"

// Reads a BMP file from `file` (open for reading at its start) and installs it in the frame
// through fitToFrame. Every common form is read: 1, 2, 4 and 8 bits with a palette, RLE8 and RLE4
// run-length compression, 16, 24 and 32 bits (with or without bit-field masks), bottom-up and
// top-down, 12- to 124-byte info headers (the OS/2 ones of 16 and 64 bytes included).
// Returns false, with the frame and the editing state untouched and fileFailureReason() set,
// for a file that is not a BMP, uses another compression, whose size is out of range (a side
// over 65535 pixels, or more pixels than LARGEST_PICTURE_PIXELS), or that holds no pixel data at
// all. Pixels a short file lacks are black; so are pixels no run sets, and a run never writes
// past the end of its row or of the picture. Rows are fitted a strip at a time as they are read,
// so the reader's memory stays small whatever the picture's size. The caller closes the handle.
bool readBmpPicture(HANDLE file);
