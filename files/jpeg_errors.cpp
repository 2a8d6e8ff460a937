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

// Warnings (corrupt data, a file cut short) are not shown: decoding goes on.
void keepQuiet(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* trapJpegErrors(JpegErrorTrap& trap) {
    jpeg_std_error(&trap.manager);
    trap.manager.error_exit = leaveOnJpegError;
    trap.manager.output_message = keepQuiet;
    return &trap.manager;
}

void setJpegLowMemoryExits(bool exits) { lowMemoryExits = exits; }
