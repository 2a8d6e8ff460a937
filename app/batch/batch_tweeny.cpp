// Tweeny in the batch tool: the second picture loaded as the program loads it, and the
// program's own animation, each frame written out when the user asks for them.
#include <cstdio>
#include "app/batch/batch_run.h"
#include "core/effect_command.h"
#include "core/memory.h"
#include "core/state.h"
#include "effects/tweeny.h"

std::string tweenyFrameName(const std::string& folder, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%03d.bmp", frame);
    return folder + name;
}

bool playBatchTweeny(const BatchOptions& options, std::string& error) {
    auto* work = static_cast<PictureBuffer*>(allocateOrExit(sizeof(PictureBuffer)));
    copyPicture(*work, *sourcePicture);
    secondPictureLoad = 1;
    bool loaded = openInput(options.second, error);
    secondPictureLoad = 0;
    if (!loaded) {
        freePicture(work);
        return false;
    }
    bool framesWritten = true;
    playTweeny(work, [&](int frame) {
        if (!options.frames.empty() && framesWritten) framesWritten = saveOutput(tweenyFrameName(options.frames, frame), SAVE_AS_BMP, FORMAT_OWN_QUALITY, error);
    });
    return framesWritten;
}
