// libFuzzer entry point for one reader (FUZZ_KIND, set by the build: PNG_PICTURE, WEBP_PICTURE,
// HEIF_PICTURE, TIFF_PICTURE or GIF_PICTURE), through the program's by-content open path.
#include "tests/fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepareReadingForFuzzing();
    return 0;
}

// Every input runs the whole open path; inputs judged to be another kind of file are read too,
// but kept out of the corpus (-1) so that this target's corpus stays on its reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PictureKind kind;
    openPictureBytes(data, size, kind);
    return kind == FUZZ_KIND ? 0 : -1;
}
