/*
 * Turns the command line into a BatchOptions, builds the help text, and settles each output's name
 * and format. parseBatchOptions walks the arguments, stopping at the first wrong one, and then
 * hands the whole set to checkCombination, which judges the options against each other; --help and
 * --version return before that check. outputFormat and outDirOutputName serve the later conversion
 * and count on those checks having refused unknown formats and extensions. One `error` string
 * carries the outcome through the parsing: it must be empty at the start, and any text in it means
 * failure. Format names and extensions come from lookups in the format table, and effect names
 * from EffectTable, so that help, messages and parsing agree.
 */
#include "app/batch/options.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include "files/open_save.h"

namespace {

// The help. INTRODUCTION stands for the paragraph that says how outputs are named (built from
// the format table), EFFECT_NAMES for the list of effect names, FORMAT_NAMES for the formats
// written, READ_FORMATS for those read.
const char* const USAGE =
    "usage: zenvari-batch [OPTION...] INPUT -o OUTPUT\n"
    "       zenvari-batch [OPTION...] --out-dir DIR [--jobs N] FILE...\n"
    "INTRODUCTION\n"
    "\n"
    "  --effect NAME  the effect, by its Effects menu name in lower case:EFFECT_NAMES\n"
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
    "  --output-size S  frame (the default): the 240 x 320 frame as Zenvari shows it; original: the\n"
    "                 photo at its own size, turned upright, nothing resampled; WxH (each side\n"
    "                 1..65535): the photo fitted to W x H as the frame is to 240 x 320. At other\n"
    "                 sizes than frame, --turn 1 and 3 turn the whole picture a quarter (the output\n"
    "                 is H x W) and 2 a half turn, without bands\n"
    "  -o OUTPUT      the output of the one INPUT; - writes it to standard output (needs --format)\n"
    "  --format F     FORMAT_NAMES: every output's format, whatever its name\n"
    "                 (needed with -o -)\n"
    "  --quality N    1..100: the quality of JPEG outputs (default 50), and makes WebP outputs lossy\n"
    "                 at that quality (by default they keep every pixel); BMP and PNG ignore it\n"
    "  --out-dir DIR  for one or many FILEs: each output goes into DIR, named after its input with\n"
    "                 its format's extension (as above); DIR and its parents are made when missing\n"
    "  --jobs N       with --out-dir, convert in N worker processes at once, 1..64 (default 1);\n"
    "                 each takes the next file when it has finished one\n"
    "  --keep-orientation  a JPEG keeps the order in which the file stores its pixels, rather than\n"
    "                 being turned the right way up as its Exif orientation says\n"
    "  --strict       a picture that ends early (a file cut short or with damaged data, converted\n"
    "                 with its missing part filled in) makes the exit status 1\n"
    "  -h, --help     show this help\n"
    "  --version      show the name and version\n"
    "An INPUT (or --second) of - reads the picture from standard input; after -- every argument\n"
    "is a file. With more than one input a summary line ends the run (and a progress line is\n"
    "kept on a terminal). Errors are one line each on standard error, naming the file and the\n"
    "reason; a picture that ends early is converted with a warning, which the summary counts.\n"
    "Exit status: 0 done, 1 a file could not be read or written (with --strict: or ended early),\n"
    "2 wrong usage. Interrupted (Ctrl+C, SIGTERM, SIGHUP), the run stops, removes its unfinished\n"
    "files, keeps the finished ones and ends by the same signal.\n"
    "Pictures it reads: READ_FORMATS.\n";

// Both the word --effect accepts for no effect and the name shown in the help; in BatchOptions the
// same choice is a null `effect`.
constexpr const char* NONE = "none";

// The whole text must be one decimal number from `lowest` to `highest`; otherwise `value` keeps
// what it had. strtol itself allows leading blanks and a plus sign, so " +5" passes as 5.
bool parseCount(const char* text, long lowest, int& value, long highest = INT_MAX) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so a value left by an earlier call
    // would make a good number fail.
    errno = 0;
    long number = std::strtol(text, &end, 10);
    // `end == text` catches text with no digits, and `*end != 0` catches anything after them:
    // "12x" stops at the x and is refused. `highest` must not exceed INT_MAX, or the cast below
    // could change the number.
    if (errno != 0 || end == text || *end != 0 || number < lowest || number > highest) return false;
    value = int(number);
    return true;
}

// Splits at the first comma: "120,160" gives 120 and 160, while "1,2,3" fails because the second
// half, "2,3", does not end after its number. Just the lower bound 0 is checked here;
// checkCombination compares with the frame's size. `x` may already be changed when `y` fails.
bool parseTap(const char* text, int& x, int& y) {
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr) return false;
    // parseCount refuses any character after the digits, so the left half needs its own string
    // that ends where the comma stood.
    std::string left(text, comma);
    return parseCount(left.c_str(), 0, x) && parseCount(comma + 1, 0, y);
}

// A word of `words` (as typed) to its value; false when the word is none of them.
template <typename Value, size_t N>
bool parseWord(const char* text, const std::pair<const char*, Value> (&words)[N], Value& value) {
    // The match is exact, letter case included: "Teeth" is not "teeth". On failure `value` is left
    // alone.
    for (const auto& [word, meaning] : words) {
        if (std::strcmp(text, word) == 0) {
            value = meaning;
            return true;
        }
    }
    return false;
}

// These words are also written out by hand in USAGE and in the --sticker and --size messages, so a
// new entry in either table means changing those texts as well.
const std::pair<const char*, Sticker> STICKERS[] = {{"moustache", Sticker::Moustache}, {"teeth", Sticker::Teeth}};
const std::pair<const char*, StickerSize> SIZES[] = {
    {"small", StickerSize::Small}, {"medium", StickerSize::Medium}, {"big", StickerSize::Big}};

// "none" as `none` says it, then every effect's name in the table's order.
std::string effectNames(const std::string& none) {
    // Each effect name brings its own ", " in front, so the text in `none` has to come first. The
    // same list serves the help and the unknown effect message.
    std::string names = none;
    for (const EffectRow& row : EffectTable) names += std::string(", ") + row.batchName;
    return names;
}

// The names of the effects of the kinds given, joined by "or".
std::string namesOfKinds(std::initializer_list<EffectKind> kinds) {
    std::string names;
    for (const EffectRow& row : EffectTable) {
        // The names come out in the table's order, whatever the order of `kinds`. The separator is
        // added once there is a name before it, so one match gives "a" and two give "a or b".
        if (std::find(kinds.begin(), kinds.end(), row.kind) != kinds.end()) names += (names.empty() ? "" : " or ") + std::string(row.batchName);
    }
    return names;
}

bool needsTap(const BatchOptions& options) {
    return effectIs(options, EffectKind::Pinch) || effectIs(options, EffectKind::MakeUp);
}

// The help's lines are at most this long; a wrapped description goes on under its first word.
constexpr size_t HELP_WIDTH = 95;
// The column where the descriptions start in USAGE: "  --effect NAME  " is 17 characters long. The
// two must change together.
constexpr size_t HELP_INDENT = 17;

// Appends each word of `text` after a space, or on a new indented line when it would pass
// HELP_WIDTH.
void appendWrapped(std::string& out, const std::string& text) {
    // The text already in `out` may end in the middle of a line, and that beginning counts towards
    // the width.
    size_t lineStart = out.rfind('\n') + 1;  // 0 when there is no line break yet
    for (size_t start = 0; start < text.size();) {
        // After the last word find gives npos, which min turns into the text's length; `start`
        // then moves past the end and the loop stops.
        size_t end = std::min(text.find(' ', start), text.size());
        std::string word = text.substr(start, end - start);
        // The 1 is the space before the word: on a line of 90 characters a word of 4 still fits
        // (90 + 1 + 4 = 95), a word of 5 does not. Words are not split, so one too long for the
        // width runs past it on its own line.
        if (out.size() - lineStart + 1 + word.size() > HELP_WIDTH) {
            out += "\n" + std::string(HELP_INDENT, ' ');
            // The line starts before its indent, so the 17 blanks count towards the width too.
            lineStart = out.size() - HELP_INDENT;
        } else {
            out += ' ';
        }
        out += word;
        start = end + 1;
    }
}

// `text` in lines of at most HELP_WIDTH, broken between words.
std::string wrapParagraph(const std::string& text) {
    std::string out;
    size_t lineStart = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find(' ', start), text.size());
        std::string word = text.substr(start, end - start);
        // An empty line takes its first word whatever the length. Without that test a word longer
        // than HELP_WIDTH would leave a blank line above it, and in the branch below each line
        // would begin with a space.
        if (out.size() > lineStart && out.size() - lineStart + 1 + word.size() > HELP_WIDTH) {
            out += '\n';
            lineStart = out.size();
        } else if (out.size() > lineStart) {
            out += ' ';
        }
        out += word;
        start = end + 1;
    }
    return out;
}

// How the tool reads its pictures and names and writes its outputs, from the format table.
std::string introduction() {
    // wrapParagraph breaks at spaces, so the pieces joined here must carry the spaces between
    // their words; where the source lines break has no effect on the output.
    std::string text =
        "Opens each picture (judged by its content) as Zenvari does, fitted to 240 x 320 (or at the size --output-size gives), applies the effect and "
        "the turn, and saves the result in the format that the output name's extension names (" +
        writtenExtensionsText() +
        ", in any letter case). An output name without an extension is saved as BMP; any other extension needs "
        "--format. JPEG is saved at quality 50";
    // WebP is mentioned when the table can write it. Both endings finish the sentence and leave
    // one space for the next.
    text += writtenFormatNamed("webp") != nullptr ? ", WebP keeping every pixel, unless --quality is given. " : ". ";
    text += "With --out-dir each output is named after its input with the usual extension of its format: that of "
            "--format when given, else the input's own format when it is one of these, else JPEG (IMG_1.HEIC "
            "becomes IMG_1.jpg). A run in which an output would be one of the inputs, or two inputs would have one "
            "output, is refused before anything is done. An output replaces an existing file only once it is "
            "written whole; a symbolic link given as the output keeps leading to the new file.";
    // The paragraph is wrapped on its own, as if from column 0, which holds because its marker
    // stands alone on a line of USAGE.
    return wrapParagraph(text);
}

// Replaces `marker` in `text` with `value`.
void fillIn(std::string& text, const std::string& marker, const std::string& value) {
    // The first occurrence alone is replaced, and a text without the marker stays as it is.
    size_t at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), value);
}

// The own name's extension, after its last '.' ("" for none; a leading '.' marks a hidden file).
std::string extensionOf(const std::string& name) {
    // Taking the own name first keeps a dot in a folder's name from counting: "a.b/photo" has no
    // extension.
    std::string own = ownName(name.c_str());
    size_t dot = own.find_last_of('.');
    // "photo.tar.JPG" gives "JPG" with its letter case kept; "photo." and ".hidden" both give "".
    return dot == std::string::npos || dot == 0 ? "" : own.substr(dot + 1);
}

// A named output needs --format unless its extension says the format.
void checkOutputName(const BatchOptions& options, const std::string& output, std::string& error) {
    // An error found earlier is kept, as it concerns something more basic than the name.
    if (!options.format.empty() || output == STANDARD_STREAM || !error.empty()) return;
    std::string extension = extensionOf(output);
    // A name without an extension passes, since outputFormat saves it as BMP.
    if (!extension.empty() && writtenFormatOfExtension(extension) == nullptr)
        error = output + ": the extension ." + extension + " names no format written (" + writtenExtensionsText() +
                "); add --format " + writtenFormatNames();
}

// "-" reads standard input or writes standard output; standard output has no name to take the
// format from.
void checkStandardStreams(const BatchOptions& options, std::string& error) {
    // Reached when the tests in checkCombination have all passed, so there is at least one input
    // and `inputs[0]` below exists.
    bool toStandardOutput = options.output == STANDARD_STREAM;
    // Standard input can be read through once. --second - is therefore refused beside an INPUT of
    // -, and with --out-dir, where several inputs may each need the second picture.
    if (toStandardOutput && options.format.empty()) error = "-o - (standard output) needs --format " + writtenFormatNames();
    else if (!options.outDir.empty() && std::count(options.inputs.begin(), options.inputs.end(), STANDARD_STREAM) > 0)
        error = "- (standard input) has no name to save under in --out-dir; use -o OUTPUT";
    else if (options.second == STANDARD_STREAM && (!options.outDir.empty() || options.inputs[0] == STANDARD_STREAM))
        error = "standard input is read once: --second - takes one INPUT other than - and -o OUTPUT";
}

// Reports the first rule broken, one message at a time, so the order of the tests matters: later
// ones rely on what earlier ones have ruled out.
bool checkCombination(BatchOptions& options, std::string& error) {
    bool makeUp = effectIs(options, EffectKind::MakeUp);
    bool fade = effectIs(options, EffectKind::Fade);
    std::string name = options.effect != nullptr ? options.effect->batchName : NONE;
    // The missing input test comes first because checkStandardStreams reads `inputs[0]`. Where
    // needsTap is true the effect is not null, so its batchName can be read. The tap's upper
    // bounds are exclusive: in a frame 240 wide, X 239 passes and 240 is refused.
    if (options.inputs.empty()) error = "no input file given";
    else if (!options.output.empty() && !options.outDir.empty()) error = "-o and --out-dir cannot be used together";
    else if (options.outDir.empty() && options.output.empty()) error = "no output given (-o OUTPUT or --out-dir DIR)";
    else if (options.outDir.empty() && options.inputs.size() > 1) error = "-o takes one input; use --out-dir for many";
    else if (needsTap(options) && !options.tapGiven) error = std::string("--effect ") + options.effect->batchName + " needs --tap X,Y";
    else if (!needsTap(options) && options.tapGiven) error = "--tap goes with --effect " + namesOfKinds({EffectKind::Pinch, EffectKind::MakeUp});
    else if (options.tapGiven && (options.tapX >= FRAME_WIDTH || options.tapY >= FRAME_HEIGHT)) error = "--tap must lie in the 240 x 320 frame";
    else if (makeUp && !options.stickerGiven) error = "--effect " + name + " needs --sticker moustache|teeth";
    else if (makeUp && !options.sizeGiven) error = "--effect " + name + " needs --size small|medium|big";
    else if (!makeUp && (options.stickerGiven || options.sizeGiven)) error = "--sticker and --size go with --effect " + namesOfKinds({EffectKind::MakeUp});
    else if (fade && options.second.empty()) error = "--effect " + name + " needs --second FILE";
    else if (!fade && !options.second.empty()) error = "--second goes with --effect " + namesOfKinds({EffectKind::Fade});
    else if (!fade && !options.frames.empty()) error = "--frames goes with --effect " + namesOfKinds({EffectKind::Fade});
    else if (!options.frames.empty() && options.output.empty()) error = "--frames takes one input with -o OUTPUT";
    else if (options.outputSize.kind != OutputSizeKind::Frame && !options.frames.empty())
        error = "--frames goes with --output-size frame";
    else checkStandardStreams(options, error);
    // With --out-dir the names are made by outDirOutputName, which picks an extension that fits
    // the format, so there is nothing to check.
    if (options.outDir.empty()) checkOutputName(options, options.output, error);
    return error.empty();
}

}  // namespace

// EFFECT_NAMES is filled in apart from the other markers: its list continues a line already begun,
// so appendWrapped needs the text that ends just before the marker. The rest of USAGE is put back
// after it, and the other markers are then plain replacements.
std::string batchUsage() {
    std::string usage = USAGE;
    const std::string marker = "EFFECT_NAMES";
    // USAGE must contain this marker, as the position is used without a test for npos.
    size_t at = usage.find(marker);
    std::string text = usage.substr(0, at);
    appendWrapped(text, effectNames(std::string(NONE) + " (the default, the opened picture as it is)"));
    text += usage.substr(at + marker.size());
    fillIn(text, "INTRODUCTION", introduction());
    fillIn(text, "FORMAT_NAMES", writtenFormatNames());
    fillIn(text, "READ_FORMATS", readableFormatTitles());
    return text;
}

// False for every kind when no effect is chosen, so callers need no null test of their own.
bool effectIs(const BatchOptions& options, EffectKind kind) {
    return options.effect != nullptr && options.effect->kind == kind;
}

// --format wins over the extension. An unknown format or extension was refused during parsing, and
// an output of "-" was made to name its format, so a null row here stands for a name without an
// extension.
SaveFormat outputFormat(const BatchOptions& options, const std::string& output) {
    const FormatRow* format = !options.format.empty() ? writtenFormatNamed(options.format)
                                                      : writtenFormatOfExtension(extensionOf(output));
    return format != nullptr ? saveFormatOfKind(format->kind) : SAVE_AS_BMP;  // BMP for a name without an extension
}

std::string outDirOutputName(const BatchOptions& options, const std::string& input, PictureKind inputKind) {
    const FormatRow* format = writtenFormatNamed(options.format);
    // A kind that can be read may have no writer, its `write` being null; such an input falls
    // through to JPEG below, as does one whose kind has no row.
    if (format == nullptr && formatOfKind(inputKind) != nullptr && formatOfKind(inputKind)->write != nullptr)
        format = formatOfKind(inputKind);
    if (format == nullptr) format = formatOfKind(JPEG_PICTURE);
    // With DIR "out", "trip/IMG_1.HEIC" becomes "out/IMG_1.jpg". The input's folder is lost, so
    // "a/x.png" and "b/x.png" get the same name here.
    std::string stem = ownName(input.c_str());
    size_t dot = stem.find_last_of('.');
    // Only the last extension goes: "a.b.png" keeps the stem "a.b".
    if (dot != std::string::npos && dot > 0) stem.resize(dot);  // a leading '.' marks a hidden file
    return options.outDir + "/" + stem + "." + usualExtension(*format);
}

// Fills `options` as it goes, so after a failure they are partly set. An option given twice keeps
// its last value, while file names add up in their order.
bool parseBatchOptions(int argc, char** argv, BatchOptions& options, std::string& error) {
    bool onlyFiles = false;  // after "--" every argument is a file
    for (int k = 1; k < argc; ++k) {
        std::string argument = argv[k];
        // The first "--" is dropped; a second one is taken as a file of that name.
        if (onlyFiles || argument == "--") {
            if (onlyFiles) options.inputs.push_back(argument);
            onlyFiles = true;
            continue;
        }
        // Each option whose branch below reads `value` must be listed here, or that branch would
        // be handed a null pointer.
        bool takesValue = argument == "--effect" || argument == "--turn" || argument == "--tap" ||
                          argument == "--second" || argument == "--sticker" || argument == "--size" ||
                          argument == "-o" || argument == "--out-dir" || argument == "--jobs" ||
                          argument == "--frames" || argument == "--format" || argument == "--quality" ||
                          argument == "--output-size";
        if (takesValue && k + 1 >= argc) {
            error = argument + " needs a value";
            return false;
        }
        // The next argument is taken whatever it looks like, which lets "-o -" and "--second -"
        // work; "-o --strict" likewise names the output "--strict". Moving `k` on keeps the value
        // from being read again as an argument.
        const char* value = takesValue ? argv[++k] : nullptr;
        // Returns at once, with later arguments unread and no combination checked, so the caller
        // must look at `help` and `version` before using the rest. A wrong argument placed earlier
        // still wins.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return true;
        } else if (argument == "--version") {
            options.version = true;
            return true;
        } else if (argument == "--effect") {
            // effectNamed gives null for an unknown name, and "none" is stored as null too;
            // comparing with NONE tells the two apart.
            options.effect = effectNamed(value);
            if (options.effect == nullptr && std::strcmp(value, NONE) != 0)
                error = "unknown effect '" + std::string(value) + "' (known: " + effectNames(NONE) + ")";
        } else if (argument == "--turn") {
            if (!parseCount(value, 0, options.turn)) error = "--turn needs a whole number of quarter turns, 0 or more";
        } else if (argument == "--tap") {
            // 0,0 is a valid tap and also the default, so a flag has to record that the option was
            // given. --sticker and --size need theirs for the same reason.
            options.tapGiven = true;
            if (!parseTap(value, options.tapX, options.tapY)) error = "--tap needs X,Y";
        } else if (argument == "--sticker") {
            options.stickerGiven = true;
            if (!parseWord(value, STICKERS, options.sticker)) error = "--sticker must be moustache or teeth, not '" + std::string(value) + "'";
        } else if (argument == "--size") {
            options.sizeGiven = true;
            if (!parseWord(value, SIZES, options.stickerSize)) error = "--size must be small, medium or big, not '" + std::string(value) + "'";
        } else if (argument == "--second") {
            // An empty value counts as not given in checkCombination, as it does for --frames, -o
            // and --out-dir.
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
            // Refusing a bad name here lets outputFormat and outDirOutputName look the format up
            // again without handling an unknown one.
            if (writtenFormatNamed(value) == nullptr) error = "--format needs " + writtenFormatNames();
        } else if (argument == "--quality") {
            if (!parseCount(value, 1, options.quality, 100)) error = "--quality needs a number from 1 to 100";
        } else if (argument == "--output-size") {
            std::string reason;
            if (!parseOutputSize(value, options.outputSize, reason)) error = "--output-size: " + reason;
        } else if (argument == "--keep-orientation") {
            options.keepOrientation = true;
        } else if (argument == "--strict") {
            options.strict = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = "unknown option " + argument;
        } else {
            // A lone "-" gets here because the test above asks for more than one character. Other
            // names beginning with "-" need a "--" before them.
            options.inputs.push_back(argument);
        }
        // Stops before a later argument can overwrite the message. Text already in `error` on
        // entry would also end the parsing here.
        if (!error.empty()) return false;
    }
    // Waits until all arguments are read, so the options may come in any order.
    return checkCombination(options, error);
}
