#include "files/jpeg_errors.h"
#include <jerror.h>
#include "core/memory.h"
#include "files/file_failure.h"

namespace {

bool lowMemoryExits = true;

void leaveOnJpegError(j_common_ptr codec) {
    if (codec->err->msg_code == JERR_OUT_OF_MEMORY && lowMemoryExits) exitLowMemory();
    char text[JMSG_LENGTH_MAX];
    (*codec->err->format_message)(codec, text);
    fileFailure("%s", text);
    std::longjmp(reinterpret_cast<JpegErrorTrap*>(codec->err)->exitPoint, 1);
}

// Warnings (corrupt data, a file cut short) are not shown: decoding goes on. The two that mean
// the coded data stopped short (the file's end, or a marker in the middle of it) are noted: the
// rows past that point decode grey.
void noteWarning(j_common_ptr codec, int level) {
    if (level >= 0) return;
    ++codec->err->num_warnings;
    if (codec->err->msg_code == JWRN_JPEG_EOF || codec->err->msg_code == JWRN_HIT_MARKER) markPictureEndedEarly("grey");
}

}  // namespace

jpeg_error_mgr* trapJpegErrors(JpegErrorTrap& trap) {
    jpeg_std_error(&trap.manager);
    trap.manager.error_exit = leaveOnJpegError;
    trap.manager.emit_message = noteWarning;
    return &trap.manager;
}

void setJpegLowMemoryExits(bool exits) { lowMemoryExits = exits; }
