// libFuzzer entry point for one reader, through the program's by-content open path. FUZZ_KIND
// names the reader (BMP_PICTURE, JPEG_PICTURE, PNG_PICTURE, ...): the build compiles this source
// once for each.
#include "tests/fuzz/fuzz_inputs.h"
#ifndef FUZZ_KIND
#error "FUZZ_KIND names the picture kind this target fuzzes"
#endif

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
