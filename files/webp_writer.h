// Writing the picture on screen as a 240 x 320 WebP file: lossless (every byte of the frame kept)
// or lossy at a quality from 1 to 100.
#pragma once
#include "core/picture.h"
#include "platform/winapi.h"

constexpr int WEBP_LOSSLESS = 0;

// Writes shownPicture to `file` (created for writing), lossless when `quality` is WEBP_LOSSLESS.
// Returns false, with fileFailureReason() set, when a write to the file failed or fell short.
// The caller closes the handle.
bool writeWebpPicture(HANDLE file, int quality);
// The same, lossless.
bool writeWebpPicture(HANDLE file);
// The same for a picture of any size (WebP's own limit: 16383 pixels a side).
bool writeWebpPictureOf(HANDLE file, const PictureRef& picture, int quality);
