// libFuzzer entry point for the batch tool's command-line parser: zero bytes separate arguments.
#include "tests/fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    parseOptionBytes(data, size);
    return 0;
}
