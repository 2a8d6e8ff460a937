// What the batch tool's command line asks for.
#pragma once
#include <string>
#include <vector>
#include "core/effect_table.h"
#include "shell/facetoy.h"

struct BatchOptions {
    const EffectRow* effect = nullptr;    // --effect NAME; null for "none", the default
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
    bool strict = false;                  // --strict: a picture that ends early fails the run
    bool help = false;
    bool version = false;                 // --version: show the name and version, nothing else
    std::vector<std::string> inputs;      // "-" is standard input
};

// Standard input as an INPUT, standard output as the OUTPUT.
constexpr const char* STANDARD_STREAM = "-";
constexpr int BATCH_MOST_JOBS = 64;

// Reads the arguments. Returns false with `error` set to one line when they are wrong.
bool parseBatchOptions(int argc, char** argv, BatchOptions& options, std::string& error);

// What --help prints.
std::string batchUsage();

// "jpeg" or "bmp" for an output's extension (jpg, jpeg, jpe, jfif; bmp, dib; in any letter
// case), null for any other.
const char* formatOfExtension(const std::string& extension);
// Whether `output` is written as JPEG: --format when given, else its extension (none: BMP).
bool outputIsJpeg(const BatchOptions& options, const std::string& output);

// Whether the options' effect is of kind `kind`.
bool effectIs(const BatchOptions& options, EffectKind kind);
