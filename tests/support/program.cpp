#include "tests/support/program.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include "core/memory.h"
#include "core/state.h"
#include "resources/resources.h"
#include "shell/startup.h"

void resetProgram() {
    setHost(nullptr);
    platformReset();
    resetProgramState();
}

int runProgram(ScriptedHost& host) {
    resetProgram();
    setHost(&host);
    int code = WinMain(&programResources, nullptr, L"", SW_SHOWNORMAL);
    setHost(nullptr);
    return code;
}

void installPicture(const PictureBuffer& picture) {
    ensurePicture(sourcePicture);
    ensurePicture(shownPicture);
    ensurePicture(resultPicture);
    std::memcpy(sourcePicture->bytes, picture.bytes, FRAME_BYTES);
    std::memcpy(shownPicture->bytes, picture.bytes, FRAME_BYTES);
    std::memcpy(resultPicture->bytes, picture.bytes, FRAME_BYTES);
    pictureLoaded = 1;
    // As Open leaves it: the whole client area to be painted with the new picture.
    repaintRect = {0, 0, FRAME_WIDTH, FRAME_HEIGHT};
    if (mainWindow != nullptr) InvalidateRect(mainWindow, nullptr, FALSE);
}

PictureBuffer patternPicture() {
    PictureBuffer picture;
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            uint8_t* p = pixelAt(picture, x, y);
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>((x * 7 + y * 3) | 1);
        }
    }
    return picture;
}

uint32_t bitmapPixel(UINT id, int x, int y) {
    HBITMAP bitmap = LoadBitmapW(&programResources, MAKEINTRESOURCEW(id));
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    COLORREF colour = GetPixel(dc, x, y);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return colour;
}

uint32_t screenPixel(const uint8_t* screen, int x, int y) {
    const uint8_t* p = screen + FRAME_ROW_BYTES * y + 3 * x;
    return RGB(p[2], p[1], p[0]);
}

uint32_t screenPixel(const std::vector<uint8_t>& screen, int x, int y) { return screenPixel(screen.data(), x, y); }

uint32_t screenPixel(int x, int y) { return screenPixel(surfacePixels(), x, y); }

bool showsStartScreen(const uint8_t* screen, UINT id) {
    // Squeezed from 320 rows into 300: rows 0..299 come from the bitmap, rows 300..319 are black.
    for (int y : {0, 57, 150, 299}) {
        int sourceRow = static_cast<int>((2LL * y + 1) * 320 / 600);
        for (int x : {0, 119, 239}) {
            if (screenPixel(screen, x, y) != bitmapPixel(id, x, sourceRow)) return false;
        }
    }
    return screenPixel(screen, 5, 300) == 0 && screenPixel(screen, 239, 319) == 0;
}

namespace {

// Each test process gets a runtime folder of its own, so that test programs running side by side
// do not take each other for a second instance of the program.
struct OwnRuntimeFolder {
    std::string folder;
    pid_t owner = getpid();
    OwnRuntimeFolder() {
        char name[] = "/tmp/zenvari-test-XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        folder = name;
        setenv("XDG_RUNTIME_DIR", name, 1);
    }
    ~OwnRuntimeFolder() {
        // Forked test processes share the folder; only the process that made it removes it.
        if (!folder.empty() && getpid() == owner) std::filesystem::remove_all(folder);
    }
};
const OwnRuntimeFolder ownRuntimeFolder;

}  // namespace
