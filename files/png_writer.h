// Writing the picture on screen as a 240 x 320 PNG file, 8-bit red-green-blue, lossless.
#pragma once
#include "core/picture.h"
#include "platform/winapi.h"

// Writes shownPicture to `file` (created for writing). Returns false, with fileFailureReason()
// set, when a write to the file failed or fell short. The caller closes the handle.
bool writePngPicture(HANDLE file);
// The same for a picture of any size.
bool writePngPictureOf(HANDLE file, const PictureRef& picture);
