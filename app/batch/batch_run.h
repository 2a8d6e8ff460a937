// Opening, changing and saving pictures from the command line, without a window.
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "app/batch/options.h"

// Opens `input` as the Open command does, applies the effect and the turn, and saves the
// picture to `output` in the format its name asks for. Returns true, with `warnings` holding a
// line for each picture read that ended early (the output is made all the same), or false with
// `error` set to one line naming the file and the reason (running out of memory included).
bool convertPicture(const BatchOptions& options, const std::string& input, const std::string& output,
                    std::string& error, std::vector<std::string>& warnings);

// Opens `input` as the Open command does ("-": the picture on standard input). False with
// `error` set when it cannot be read.
bool openInput(const std::string& input, std::string& error);
// Standard input larger than `bytes` is refused (a test hook; by default the largest file a
// reader that holds its file whole takes).
void limitStandardInput(size_t bytes);

// Saves shownPicture to the file `output` in `format` (at `quality`) through the same safe replacement as
// Save. False with `error` set when it cannot be written; saved but not confirmed by the disk, it
// counts as saved with a warning on standard error.
bool saveOutput(const std::string& output, SaveFormat format, int quality, std::string& error);

// Makes `folder` with its parents when missing (--out-dir, --frames), before any picture is read.
// False with `error` set when it cannot be made or a part of it exists and is not a folder.
bool makeOutputFolder(const std::string& folder, std::string& error);

// Tweeny after the input is open: loads --second as the program loads its second picture, plays
// the program's animation (writing each frame to --frames when given) and leaves the last frame
// in shownPicture and the first picture in resultPicture. False with `error` set when the second
// picture or a frame fails. The --frames folder is made beforehand (makeOutputFolder).
bool playBatchTweeny(const BatchOptions& options, std::string& error);
// Where --frames DIR puts frame `frame` (0 to 191) of the animation.
std::string tweenyFrameName(const std::string& folder, int frame);

// The tool's two uses; each returns the exit status (0 done, 1 a file failed or, with --strict,
// a picture ended early, 2 wrong usage).
int convertOne(const BatchOptions& options);
int convertMany(const BatchOptions& options);
