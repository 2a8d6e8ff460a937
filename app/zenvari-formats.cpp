// The page's second module: the engine's readers of the further formats (PNG, WebP, HEIC, AVIF,
// TIFF, GIF) and nothing of the program around them. The page loads it only when a chosen or dropped
// file is neither JPEG nor BMP, has it write the photo as a BMP at its own upright size, and opens
// that BMP in the program. Fitting that BMP makes the same frame as fitting the photo itself (the
// same resampler over the same upright pixels), and Save Full Size reads it again the same way.
#include <string>
#include "files/file_failure.h"
#include "files/full_size.h"
#include "files/open_save.h"
#include "platform/text.h"

// Writes the picture file `source` as the BMP `target`, upright at its own size. Returns "" when
// it is written, else the reason it could not be (the picture unreadable, or no room to write).
extern "C" const char* zenvariConvertToBmp(const char* source, const char* target) {
    static std::string failure;
    failure.clear();
    PictureRef picture = {nullptr, 0, 0};
    if (!readPictureAt(fromUtf8(source).c_str(), OutputSize{OutputSizeKind::Original}, picture)) {
        failure = fileFailureReason();
        return failure.c_str();
    }
    SaveResult result = savePictureFileOf(fromUtf8(target).c_str(), picture, SAVE_AS_BMP);
    if (result != SAVE_DONE && result != SAVE_UNCONFIRMED) failure = fileFailureReason();
    releasePicture(picture);
    return failure.c_str();
}
