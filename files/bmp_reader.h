// Reading BMP files into the frame.
#pragma once
#include "platform/winapi.h"

// Reads a BMP file from `file` (open for reading at its start) and installs it in the frame
// through fitToFrame. Every common form is read: 1, 4 and 8 bits with a palette, 16, 24 and 32
// bits (with or without bit-field masks), bottom-up and top-down, 12- to 124-byte info headers.
// Returns false, with the frame and the editing state untouched and fileFailureReason() set,
// for a file that is not a BMP, is compressed, whose size is out of range (a side over 65535
// pixels, or more pixels than LARGEST_PICTURE_PIXELS), or that holds no pixel data at all.
// Pixels a short file lacks are black. Rows are fitted a strip at a time as they are read, so
// the reader's memory stays small whatever the picture's size. The caller closes the handle.
bool readBmpPicture(HANDLE file);
