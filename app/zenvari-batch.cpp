// zenvari-batch: the program's readers, fitting, effects and writers applied to files from the
// command line, with no window and no message box. See BATCH_USAGE for the command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include "app/batch/batch_run.h"
#include "app/batch/options.h"
#include "core/state.h"
#include "platform/test_hooks.h"
#include "resources/resources.h"

int main(int argc, char** argv) {
    BatchOptions options;
    std::string error;
    if (!parseBatchOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "zenvari-batch: %s (see zenvari-batch --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(BATCH_USAGE, stdout);
        return 0;
    }
    // A test hook: the flush to the disk after this many successful ones fails, as on a disk error.
    if (const char* flushes = std::getenv("ZENVARI_BATCH_FAIL_FLUSH")) failFlushAfter(std::atoi(flushes));
    resetProgramState();
    appInstance = &programResources;  // the stickers' bitmaps
    return options.outDir.empty() ? convertOne(options) : convertMany(options);
}
