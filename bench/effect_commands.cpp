// Each effect's command, from WM_COMMAND to the repainted surface, under a host that shows
// nothing: the native counterpart of the browser page's figures (bench/web_figures.py), which
// time the same commands up to the picture on the canvas.
#include <benchmark/benchmark.h>
#include <cstring>
#include "core/commands.h"
#include "core/memory.h"
#include "core/state.h"
#include "platform/host.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "bench/test_picture.h"

namespace {

// Answers every question at once, so a command never stops for a person: boxes and dialogs return
// IDOK, a popup menu returns 0 for no choice, and a file dialog returns false. The notifications
// do nothing, which keeps the cost of showing the picture out of the times.
class SilentHost : public Host {
public:
    bool waitForInput() override { return false; }
    void surfaceChanged(const RECT&) override {}
    int messageBox(const std::wstring&, const std::wstring&, UINT) override { return IDOK; }
    int dialog(const DialogTemplate&) override { return IDOK; }
    UINT popupMenu(const Menu&, POINT, RECT) override { return 0; }
    bool fileDialog(FileDialogKind, const std::vector<std::wstring>&, std::wstring&, DWORD&) override { return false; }
    void cursorChanged(CursorShape) override {}
    void sleep(DWORD) override {}
    void menuBarCreated(const MenuBarInfo&) override {}
    void menuBarShown(bool) override {}
    void menuChanged(const Menu&) override {}
    void windowShown(bool) override {}
    void fullScreen(DWORD) override {}
    void windowMoved(const RECT&) override {}
};

// The program's window, made once, with a real-looking picture open.
HWND startedProgram() {
    // The initializer runs on the first call only, and its result is kept even when it is null, so
    // after a failed start every later benchmark is skipped too.
    static HWND window = [] {
        // Set before the window is made, and not deleted here, so the pointer stays valid for as
        // long as the window may use it.
        setHost(new SilentHost);
        HWND created = createMainWindow(&programResources, SW_SHOWNORMAL);
        if (created == nullptr) return created;
        installTestPicture();
        return created;
    }();
    return window;
}

void runCommand(benchmark::State& state, UINT command) {
    // The first benchmark to run pays for the start here, before the loop starts the clock.
    HWND window = startedProgram();
    if (window == nullptr) {
        state.SkipWithError("the program's window could not be made (another instance running?)");
        return;
    }
    // SendMessageW returns only when the command has been handled, so each pass times it whole.
    // Nothing is reset between passes: each command starts from the state the last one left.
    for (auto _ : state) SendMessageW(window, WM_COMMAND, command, 0);
}

// The second argument only names the row, here runCommand/Negative; the third is the command sent.
BENCHMARK_CAPTURE(runCommand, Negative, ID_NEGATIVE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runCommand, Tawny, ID_TAWNY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runCommand, Sketch, ID_SKETCH)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runCommand, Canvas, ID_CANVAS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runCommand, Gemboss, ID_GEMBOSS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runCommand, Emboss, ID_EMBOSS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runCommand, Outline, ID_OUTLINE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runCommand, Olify, ID_OLIFY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runCommand, RollyPolly, ID_ROLLY_POLLY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runCommand, Watery, ID_WATERY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runCommand, Wriggly, ID_WRIGGLY)->Unit(benchmark::kMillisecond);

}  // namespace
