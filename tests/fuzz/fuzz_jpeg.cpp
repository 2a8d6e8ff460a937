// libFuzzer entry point for the JPEG reader, through the program's by-content open path.
#include "tests/fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepareReadingForFuzzing();
    return 0;
}

// Every input runs the whole open path; inputs judged to be another kind of file are read too,
// but kept out of the corpus (-1) so that this target's corpus stays on the JPEG reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PictureKind kind;
    openPictureBytes(data, size, kind);
    return kind == JPEG_PICTURE ? 0 : -1;
}
