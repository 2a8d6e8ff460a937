// libFuzzer entry point for the BMP reader: the shared entry point of every reader.
#define FUZZ_KIND BMP_PICTURE
#include "tests/fuzz/fuzz_format.cpp"
