// What the batch tool's command line asks for.
#pragma once
#include <string>
#include <vector>
#include "effects/effect_names.h"

struct BatchOptions {
    const BatchEffect* effect = nullptr;  // "none" unless --effect names another
    int turn = 0;                         // quarter turns (--turn N)
    bool tapGiven = false;                // --tap X,Y
    int tapX = 0, tapY = 0;
    std::string second;                   // --second FILE
    std::string output;                   // -o OUTPUT (one input)
    std::string outDir;                   // --out-dir DIR (many inputs)
    int jobs = 1;                         // --jobs N worker processes
    bool keepOrientation = false;         // --keep-orientation: JPEGs keep their stored order
    bool help = false;
    std::vector<std::string> inputs;
};

// Reads the arguments. Returns false with `error` set to one line when they are wrong.
bool parseBatchOptions(int argc, char** argv, BatchOptions& options, std::string& error);

extern const char* const BATCH_USAGE;
