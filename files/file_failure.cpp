#include "files/file_failure.h"
#include <cstdarg>
#include <cstdio>

namespace {
char lastReason[FILE_FAILURE_LENGTH] = "";
bool endedEarly = false;
}

bool fileFailure(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(lastReason, sizeof lastReason, format, arguments);
    va_end(arguments);
    return false;
}

const char* fileFailureReason() { return lastReason; }

bool pictureEndedEarly() { return endedEarly; }
void clearPictureEndedEarly() { endedEarly = false; }
void markPictureEndedEarly() { endedEarly = true; }
