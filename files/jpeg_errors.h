// The error manager both JPEG routines use: the library's standard one, with fatal errors
// returning to the routine that started the work (setjmp/longjmp) and warnings kept quiet.
#pragma once
#include <csetjmp>
#include <cstdio>
#include "platform/winapi.h"  // before jpeglib.h, whose TRUE and FALSE are macros
#include <jpeglib.h>

struct JpegErrorTrap {
    jpeg_error_mgr manager;  // first, so the library's error calls lead back to the trap
    jmp_buf exitPoint;
};

// Prepares `trap` and returns the error manager for a codec's `err`. A fatal error records the
// library's message as the file failure and jumps to trap.exitPoint; running out of memory ends
// in exitLowMemory.
jpeg_error_mgr* trapJpegErrors(JpegErrorTrap& trap);

// Whether the library running out of memory ends the process through exitLowMemory (true, the
// program's behaviour) or refuses that one file like any other fatal error. Only the fuzz targets
// set false: they read thousands of files in one process, and an exit there would end the run.
void setJpegLowMemoryExits(bool exits);
