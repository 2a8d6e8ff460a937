// What the batch tool's command line asks for.
#pragma once
#include <string>
#include <vector>
#include "effects/effect_names.h"
#include "shell/facetoy.h"

struct BatchOptions {
    const BatchEffect* effect = nullptr;  // "none" unless --effect names another
    int turn = 0;                         // quarter turns (--turn N)
    bool tapGiven = false;                // --tap X,Y
    int tapX = 0, tapY = 0;
    bool stickerGiven = false;            // --sticker moustache|teeth (facetoy)
    Sticker sticker = Sticker::Moustache;
    bool sizeGiven = false;               // --size small|medium|big (facetoy)
    StickerSize stickerSize = StickerSize::Small;
    std::string second;                   // --second FILE (tweeny)
    std::string frames;                   // --frames DIR (tweeny): every frame of the animation
    std::string output;                   // -o OUTPUT (one input); "-" is standard output
    std::string format;                   // --format jpeg|bmp: the outputs' format, whatever their names
    std::string outDir;                   // --out-dir DIR (many inputs)
    int jobs = 1;                         // --jobs N worker processes (1..BATCH_MOST_JOBS)
    bool keepOrientation = false;         // --keep-orientation: JPEGs keep their stored order
    bool help = false;
    std::vector<std::string> inputs;      // "-" is standard input
};

// Standard input as an INPUT, standard output as the OUTPUT.
constexpr const char* STANDARD_STREAM = "-";
constexpr int BATCH_MOST_JOBS = 64;

// Reads the arguments. Returns false with `error` set to one line when they are wrong.
bool parseBatchOptions(int argc, char** argv, BatchOptions& options, std::string& error);

extern const char* const BATCH_USAGE;

// "jpeg" or "bmp" for an output's extension (jpg, jpeg, jpe, jfif; bmp, dib; in any letter
// case), null for any other.
const char* formatOfExtension(const std::string& extension);
// Whether `output` is written as JPEG: --format when given, else its extension (none: BMP).
bool outputIsJpeg(const BatchOptions& options, const std::string& output);

// Whether the options ask for Tweeny, which fades to the picture of --second and back.
bool isTweeny(const BatchOptions& options);
