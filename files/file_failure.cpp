/*
 * Holds the last failure text in a fixed buffer, cut at 199 characters, and separately the
 * early-end mark, whose string is kept by pointer and so must outlive its use.
 */
#include "files/file_failure.h"
#include <cstdarg>
#include <cstdio>

namespace {
char lastReason[FILE_FAILURE_LENGTH] = "";
const char* endedEarlyRest = nullptr;
}

bool fileFailure(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(lastReason, sizeof lastReason, format, arguments);
    va_end(arguments);
    return false;
}

const char* fileFailureReason() { return lastReason; }

const char* pictureEndedEarly() { return endedEarlyRest; }
void clearPictureEndedEarly() { endedEarlyRest = nullptr; }
void markPictureEndedEarly(const char* restColour) { endedEarlyRest = restColour; }
