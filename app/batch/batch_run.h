// Opening, changing and saving pictures from the command line, without a window.
#pragma once
#include <string>
#include "app/batch/options.h"

// Opens `input` as the Open command does, applies the effect and the turn, and saves the
// picture to `output` in the format its name asks for. Returns true, or false with `error` set
// to one line naming the file and the reason.
bool convertPicture(const BatchOptions& options, const std::string& input, const std::string& output,
                    std::string& error);

// The tool's two uses; each returns the exit status (0 done, 1 a file failed, 2 wrong usage).
int convertOne(const BatchOptions& options);
int convertMany(const BatchOptions& options);
