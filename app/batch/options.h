// What the batch tool's command line asks for.
#pragma once
#include <string>
#include <vector>
#include "core/effect_table.h"
#include "files/full_size.h"
#include "files/open_save.h"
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
    std::string format;                   // --format jpeg|bmp|png|webp: the outputs' format, whatever their names
    int quality = FORMAT_OWN_QUALITY;     // --quality N (1..100): JPEG's, and WebP's made lossy
    std::string outDir;                   // --out-dir DIR (many inputs)
    int jobs = 1;                         // --jobs N worker processes (1..BATCH_MOST_JOBS)
    OutputSize outputSize;                // --output-size frame|original|WxH (default frame)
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

// The format `output` is written in: --format when given, else the written format its extension
// names in the format table, in any letter case (none: BMP; any other is refused beforehand).
SaveFormat outputFormat(const BatchOptions& options, const std::string& output);
// Where --out-dir puts the output of `input`, a picture of kind `inputKind` (NOT_A_PICTURE when
// it could not be judged): DIR/, the input's own name without its extension, and the usual
// extension of the output's format: --format's, else the input's kind when it is written, else
// JPEG.
std::string outDirOutputName(const BatchOptions& options, const std::string& input, PictureKind inputKind);

// Whether the options' effect is of kind `kind`.
bool effectIs(const BatchOptions& options, EffectKind kind);
