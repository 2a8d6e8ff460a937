#include "app/batch/options.h"
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

const char* const BATCH_USAGE =
    "usage: zenvari-batch [--effect NAME] [--tap X,Y] [--turn N] INPUT -o OUTPUT\n"
    "       zenvari-batch [--effect NAME] [--tap X,Y] [--turn N] --out-dir DIR [--jobs N] FILE...\n"
    "Opens each picture (JPEG or BMP) as Zenvari does, fitted to 240 x 320, applies the effect\n"
    "and saves the picture as JPEG when the output name ends in .jpg or .jpeg, as BMP otherwise.\n"
    "Effects: none, negative, tawny, sketch, canvas, gemboss, emboss, outline, olify, rolly-polly,\n"
    "watery, wriggly, and twichy, which pinches the picture around the point given by --tap.\n"
    "With --out-dir every output keeps its input's name. Exit status: 0 done, 1 a file could\n"
    "not be read or written, 2 wrong usage.\n"
    "A JPEG photo is turned the right way up as its Exif orientation says; --keep-orientation\n"
    "keeps the order in which the file stores its pixels.\n";

namespace {

bool parseCount(const char* text, long lowest, int& value) {
    char* end = nullptr;
    errno = 0;
    long number = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || number < lowest || number > INT_MAX) return false;
    value = int(number);
    return true;
}

bool parseTap(const char* text, int& x, int& y) {
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr) return false;
    std::string left(text, comma);
    return parseCount(left.c_str(), 0, x) && parseCount(comma + 1, 0, y);
}

std::string knownEffects() {
    std::string names;
    for (int k = 0; k < batchEffectCount; ++k) names += (k ? ", " : "") + std::string(batchEffects[k].name);
    return names;
}

bool checkCombination(BatchOptions& options, std::string& error) {
    if (options.inputs.empty()) error = "no input file given";
    else if (!options.output.empty() && !options.outDir.empty()) error = "-o and --out-dir cannot be used together";
    else if (options.outDir.empty() && options.output.empty()) error = "no output given (-o OUTPUT or --out-dir DIR)";
    else if (options.outDir.empty() && options.inputs.size() > 1) error = "-o takes one input; use --out-dir for many";
    else if (options.effect->warp != nullptr && !options.tapGiven) error = std::string("--effect ") + options.effect->name + " needs --tap X,Y";
    else if (options.effect->warp == nullptr && options.tapGiven) error = "--tap goes with --effect twichy";
    else if (options.tapGiven && (options.tapX >= FRAME_WIDTH || options.tapY >= FRAME_HEIGHT)) error = "--tap must lie in the 240 x 320 frame";
    else if (!options.second.empty()) error = "--second is not supported yet";
    return error.empty();
}

}  // namespace

bool parseBatchOptions(int argc, char** argv, BatchOptions& options, std::string& error) {
    options.effect = findBatchEffect("none");
    bool onlyFiles = false;  // after "--" every argument is a file
    for (int k = 1; k < argc; ++k) {
        std::string argument = argv[k];
        if (onlyFiles || argument == "--") {
            if (onlyFiles) options.inputs.push_back(argument);
            onlyFiles = true;
            continue;
        }
        bool takesValue = argument == "--effect" || argument == "--turn" || argument == "--tap" ||
                          argument == "--second" || argument == "-o" || argument == "--out-dir" ||
                          argument == "--jobs";
        if (takesValue && k + 1 >= argc) {
            error = argument + " needs a value";
            return false;
        }
        const char* value = takesValue ? argv[++k] : nullptr;
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return true;
        } else if (argument == "--effect") {
            options.effect = findBatchEffect(value);
            if (options.effect == nullptr) error = "unknown effect '" + std::string(value) + "' (known: " + knownEffects() + ")";
        } else if (argument == "--turn") {
            if (!parseCount(value, 0, options.turn)) error = "--turn needs a whole number of quarter turns, 0 or more";
        } else if (argument == "--tap") {
            options.tapGiven = true;
            if (!parseTap(value, options.tapX, options.tapY)) error = "--tap needs X,Y";
        } else if (argument == "--second") {
            options.second = value;
        } else if (argument == "-o") {
            options.output = value;
        } else if (argument == "--out-dir") {
            options.outDir = value;
        } else if (argument == "--jobs") {
            if (!parseCount(value, 1, options.jobs)) error = "--jobs needs a number of 1 or more";
        } else if (argument == "--keep-orientation") {
            options.keepOrientation = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = "unknown option " + argument;
        } else {
            options.inputs.push_back(argument);
        }
        if (!error.empty()) return false;
    }
    return checkCombination(options, error);
}
