// zenvari-batch: the program's readers, fitting, effects and writers applied to files from the
// command line, with no window and no message box. See batchUsage() for the command line.
#include <cstdio>
#include <string>
#include "app/batch/batch_run.h"
#include "app/batch/options.h"
#include "core/state.h"
#include "resources/resources.h"

int main(int argc, char** argv) {
    BatchOptions options;
    std::string error;
    if (!parseBatchOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "zenvari-batch: %s (see zenvari-batch --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(batchUsage().c_str(), stdout);
        return 0;
    }
    resetProgramState();
    appInstance = &programResources;  // the stickers' bitmaps
    return options.outDir.empty() ? convertOne(options) : convertMany(options);
}
