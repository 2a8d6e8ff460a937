// The page's second module: the engine's readers of the further formats (PNG, WebP, HEIC, AVIF,
// TIFF, GIF) and nothing of the program around them. The page loads it only when a chosen or dropped
// file is neither JPEG nor BMP, has it make a BMP of the photo at its own upright size, and opens
// that BMP in the program. Fitting that BMP makes the same frame as fitting the photo itself (the
// same resampler over the same upright pixels, in the same order: the BMP's rows are stored top
// row first), and Save Full Size reads it again the same way.
// The BMP is made in memory, whole, and the page copies it out in one piece: written through the
// page's in-memory file system, a file of tens of megabytes would be copied over and over as it grew.
#include <cstddef>
#include <cstdint>
#include <string>
#include "core/memory.h"
#include "files/bmp_writer.h"
#include "files/file_failure.h"
#include "files/full_size.h"
#include "platform/text.h"

namespace {
uint8_t* converted = nullptr;  // the last BMP made, until the page releases it
size_t convertedBytes = 0;
}  // namespace

// Makes the BMP of the picture file `source`, upright at its own size. Returns "" when it is
// made (zenvariConvertedBmp and zenvariConvertedBmpSize give it), else the reason it could not
// be (the picture unreadable, or too large).
extern "C" const char* zenvariConvertToBmp(const char* source) {
    static std::string failure;
    failure.clear();
    releaseBlock(converted);
    converted = nullptr;
    PictureRef picture = {nullptr, 0, 0};
    if (!readPictureAt(fromUtf8(source).c_str(), OutputSize{OutputSizeKind::Original}, picture)) {
        failure = fileFailureReason();
        return failure.c_str();
    }
    converted = topDownBmpFileOf(picture, convertedBytes);
    if (converted == nullptr) failure = fileFailureReason();
    releasePicture(picture);
    return failure.c_str();
}

extern "C" const uint8_t* zenvariConvertedBmp() { return converted; }
extern "C" size_t zenvariConvertedBmpSize() { return convertedBytes; }

extern "C" void zenvariReleaseConvertedBmp() {
    releaseBlock(converted);
    converted = nullptr;
}
