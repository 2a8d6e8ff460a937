#include "app/batch/options.h"
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

const char* const BATCH_USAGE =
    "usage: zenvari-batch [--effect NAME] [--tap X,Y] [--turn N] INPUT -o OUTPUT\n"
    "       zenvari-batch [--effect NAME] [--tap X,Y] [--turn N] --out-dir DIR [--jobs N] FILE...\n"
    "Opens each picture (JPEG or BMP) as Zenvari does, fitted to 240 x 320, applies the effect\n"
    "and saves the picture as JPEG when the output name ends in .jpg or .jpeg, as BMP otherwise.\n"
    "Effects: none, negative, tawny, sketch, canvas, gemboss, emboss, outline, olify, rolly-polly,\n"
    "watery, wriggly, and twichy, which pinches the picture around the point given by --tap.\n"
    "facetoy burns a sticker in at --tap as Facetoy's Apply does: --sticker moustache or teeth,\n"
    "--size small, medium or big; the sticker's top-left corner lies 27 left of and 11 above X,Y.\n"
    "--tap X,Y is a point of the 240 x 320 frame, 0,0 at the top left.\n"
    "With --out-dir every output keeps its input's name. Exit status: 0 done, 1 a file could\n"
    "not be read or written, 2 wrong usage.\n";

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

// A word of `words` (as typed) to its value; false when the word is none of them.
template <typename Value, size_t N>
bool parseWord(const char* text, const std::pair<const char*, Value> (&words)[N], Value& value) {
    for (const auto& [word, meaning] : words) {
        if (std::strcmp(text, word) == 0) {
            value = meaning;
            return true;
        }
    }
    return false;
}

const std::pair<const char*, Sticker> STICKERS[] = {{"moustache", Sticker::Moustache}, {"teeth", Sticker::Teeth}};
const std::pair<const char*, StickerSize> SIZES[] = {
    {"small", StickerSize::Small}, {"medium", StickerSize::Medium}, {"big", StickerSize::Big}};

std::string knownEffects() {
    std::string names;
    for (int k = 0; k < batchEffectCount; ++k) names += (k ? ", " : "") + std::string(batchEffects[k].name);
    return names;
}

bool needsTap(const BatchEffect& effect) { return effect.warp != nullptr || effect.makeUp; }

bool checkCombination(BatchOptions& options, std::string& error) {
    if (options.inputs.empty()) error = "no input file given";
    else if (!options.output.empty() && !options.outDir.empty()) error = "-o and --out-dir cannot be used together";
    else if (options.outDir.empty() && options.output.empty()) error = "no output given (-o OUTPUT or --out-dir DIR)";
    else if (options.outDir.empty() && options.inputs.size() > 1) error = "-o takes one input; use --out-dir for many";
    else if (needsTap(*options.effect) && !options.tapGiven) error = std::string("--effect ") + options.effect->name + " needs --tap X,Y";
    else if (!needsTap(*options.effect) && options.tapGiven) error = "--tap goes with --effect twichy or facetoy";
    else if (options.tapGiven && (options.tapX >= FRAME_WIDTH || options.tapY >= FRAME_HEIGHT)) error = "--tap must lie in the 240 x 320 frame";
    else if (options.effect->makeUp && !options.stickerGiven) error = "--effect facetoy needs --sticker moustache|teeth";
    else if (options.effect->makeUp && !options.sizeGiven) error = "--effect facetoy needs --size small|medium|big";
    else if (!options.effect->makeUp && (options.stickerGiven || options.sizeGiven)) error = "--sticker and --size go with --effect facetoy";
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
                          argument == "--second" || argument == "--sticker" || argument == "--size" || argument == "-o" || argument == "--out-dir" ||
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
        } else if (argument == "--sticker") {
            options.stickerGiven = true;
            if (!parseWord(value, STICKERS, options.sticker)) error = "--sticker must be moustache or teeth, not '" + std::string(value) + "'";
        } else if (argument == "--size") {
            options.sizeGiven = true;
            if (!parseWord(value, SIZES, options.stickerSize)) error = "--size must be small, medium or big, not '" + std::string(value) + "'";
        } else if (argument == "--second") {
            options.second = value;
        } else if (argument == "-o") {
            options.output = value;
        } else if (argument == "--out-dir") {
            options.outDir = value;
        } else if (argument == "--jobs") {
            if (!parseCount(value, 1, options.jobs)) error = "--jobs needs a number of 1 or more";
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = "unknown option " + argument;
        } else {
            options.inputs.push_back(argument);
        }
        if (!error.empty()) return false;
    }
    return checkCombination(options, error);
}
