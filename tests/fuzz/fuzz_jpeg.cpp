// libFuzzer entry point for the JPEG reader: the shared entry point of every reader.
#define FUZZ_KIND JPEG_PICTURE
#include "tests/fuzz/fuzz_format.cpp"
