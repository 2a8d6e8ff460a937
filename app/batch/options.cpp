#include "app/batch/options.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

const char* const BATCH_USAGE =
    "usage: zenvari-batch [OPTION...] INPUT -o OUTPUT\n"
    "       zenvari-batch [OPTION...] --out-dir DIR [--jobs N] FILE...\n"
    "Opens each picture (JPEG or BMP, judged by its content) as Zenvari does, fitted to 240 x 320,\n"
    "applies the effect and the turn, and saves the result: as JPEG (quality 50) when the output\n"
    "name ends in .jpg, .jpeg, .jpe or .jfif, as BMP when it ends in .bmp or .dib or has no\n"
    "extension; any other extension needs --format. A run in which an output would be one of the\n"
    "inputs is refused before anything is done. An output replaces an existing file only once it\n"
    "is written whole; a symbolic link given as the output keeps leading to the new file.\n"
    "\n"
    "  --effect NAME  the effect, by its Effects menu name in lower case: none (the default, the\n"
    "                 opened picture as it is), negative, tawny, sketch, tweeny, canvas, gemboss,\n"
    "                 emboss, outline, olify, rolly-polly, watery, wriggly, twichy, facetoy\n"
    "  --tap X,Y      for twichy: the point the picture is pinched around; for facetoy: where the\n"
    "                 sticker goes, its top left corner 27 left of and 11 above the point. X 0..239\n"
    "                 and Y 0..319, counted from the top left corner of the 240 x 320 frame\n"
    "  --sticker S    for facetoy: moustache or teeth, burnt in as Facetoy's Apply does\n"
    "  --size Z       for facetoy: small (40 x 20), medium (60 x 30) or big (90 x 60)\n"
    "  --second FILE  for tweeny: the picture it fades to and back from, three times; the output\n"
    "                 is the last frame\n"
    "  --frames DIR   for tweeny with -o: also writes all 192 frames as DIR/frame_000.bmp to\n"
    "                 DIR/frame_191.bmp (DIR is made when missing)\n"
    "  --turn N       the view of the turn buttons: 0 unturned (the default), 1 the top 240 x 240\n"
    "                 square a quarter turn clockwise between grey bands, 2 a half turn of the\n"
    "                 whole picture, 3 the top square a quarter turn anticlockwise between grey\n"
    "                 bands; larger N go on round (4 is 0)\n"
    "  -o OUTPUT      the output of the one INPUT; - writes it to standard output (needs --format)\n"
    "  --format F     jpeg or bmp: the format of every output, whatever its name (needed with -o -)\n"
    "  --out-dir DIR  for one or many FILEs: each output goes into DIR under its input's own name;\n"
    "                 DIR and its parents are created when missing\n"
    "  --jobs N       with --out-dir, convert in N worker processes at once, 1..64 (default 1);\n"
    "                 each takes the next file when it has finished one\n"
    "  -h, --help     show this help\n"
    "An INPUT (or --second) of - reads the picture from standard input; after -- every argument\n"
    "is a file. With more than one input a summary line ends the run (and a progress line is\n"
    "kept on a terminal). Errors are one line each on standard error, naming the file and the\n"
    "reason. Exit status: 0 done, 1 a file could not be read or written, 2 wrong usage. Interrupted\n"
    "(Ctrl+C, SIGTERM, SIGHUP), the run stops, removes its unfinished files, keeps the finished\n"
    "ones and ends by the same signal.\n"
    "A JPEG photo is turned the right way up as its Exif orientation says; --keep-orientation\n"
    "keeps the order in which the file stores its pixels.\n";

namespace {

bool parseCount(const char* text, long lowest, int& value, long highest = INT_MAX) {
    char* end = nullptr;
    errno = 0;
    long number = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || number < lowest || number > highest) return false;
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

// The own name's extension, after its last '.' ("" for none; a leading '.' marks a hidden file).
std::string extensionOf(const std::string& name) {
    size_t slash = name.find_last_of('/');
    std::string own = slash == std::string::npos ? name : name.substr(slash + 1);
    size_t dot = own.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? "" : own.substr(dot + 1);
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// A named output needs --format unless its extension says the format.
void checkOutputName(const BatchOptions& options, const std::string& output, std::string& error) {
    if (!options.format.empty() || output == STANDARD_STREAM || !error.empty()) return;
    std::string extension = extensionOf(output);
    if (!extension.empty() && formatOfExtension(extension) == nullptr)
        error = output + ": the extension ." + extension +
                " is neither JPEG (.jpg, .jpeg, .jpe, .jfif) nor BMP (.bmp, .dib); add --format jpeg or bmp";
}

// "-" reads standard input or writes standard output; standard output has no name to take the
// format from.
void checkStandardStreams(const BatchOptions& options, std::string& error) {
    bool toStandardOutput = options.output == STANDARD_STREAM;
    if (toStandardOutput && options.format.empty()) error = "-o - (standard output) needs --format jpeg or bmp";
    else if (!options.outDir.empty() && std::count(options.inputs.begin(), options.inputs.end(), STANDARD_STREAM) > 0)
        error = "- (standard input) has no name to save under in --out-dir; use -o OUTPUT";
    else if (options.second == STANDARD_STREAM && (!options.outDir.empty() || options.inputs[0] == STANDARD_STREAM))
        error = "standard input is read once: --second - takes one INPUT other than - and -o OUTPUT";
}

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
    else if (isTweeny(options) && options.second.empty()) error = "--effect tweeny needs --second FILE";
    else if (!isTweeny(options) && !options.second.empty()) error = "--second goes with --effect tweeny";
    else if (!isTweeny(options) && !options.frames.empty()) error = "--frames goes with --effect tweeny";
    else if (!options.frames.empty() && options.output.empty()) error = "--frames takes one input with -o OUTPUT";
    else checkStandardStreams(options, error);
    if (options.outDir.empty()) checkOutputName(options, options.output, error);
    for (size_t k = 0; k < options.inputs.size() && !options.outDir.empty(); ++k) checkOutputName(options, options.inputs[k], error);
    return error.empty();
}

}  // namespace

const char* formatOfExtension(const std::string& extension) {
    static const std::pair<const char*, const char*> FORMATS[] = {
        {"jpg", "jpeg"}, {"jpeg", "jpeg"}, {"jpe", "jpeg"}, {"jfif", "jpeg"}, {"bmp", "bmp"}, {"dib", "bmp"}};
    std::string lower = lowerCase(extension);
    for (const auto& [name, format] : FORMATS) {
        if (lower == name) return format;
    }
    return nullptr;
}

bool outputIsJpeg(const BatchOptions& options, const std::string& output) {
    if (!options.format.empty()) return options.format == "jpeg";
    const char* format = formatOfExtension(extensionOf(output));
    return format != nullptr && std::strcmp(format, "jpeg") == 0;
}

bool isTweeny(const BatchOptions& options) { return std::strcmp(options.effect->name, "tweeny") == 0; }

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
                          argument == "--second" || argument == "--sticker" || argument == "--size" ||
                          argument == "-o" || argument == "--out-dir" || argument == "--jobs" ||
                          argument == "--frames" || argument == "--format";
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
        } else if (argument == "--frames") {
            options.frames = value;
        } else if (argument == "-o") {
            options.output = value;
        } else if (argument == "--out-dir") {
            options.outDir = value;
        } else if (argument == "--jobs") {
            if (!parseCount(value, 1, options.jobs, BATCH_MOST_JOBS)) error = "--jobs needs a number from 1 to " + std::to_string(BATCH_MOST_JOBS);
        } else if (argument == "--format") {
            options.format = value;
            if (options.format != "jpeg" && options.format != "bmp") error = "--format needs jpeg or bmp";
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
