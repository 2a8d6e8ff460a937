// From choosing Negative to the new picture on the desktop window (Qt offscreen platform).
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <QApplication>
#include "core/commands.h"
#include "core/memory.h"
#include "core/state.h"
#include "platform/qt/qt_host.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "bench/test_picture.h"

namespace {

class NoPauseHost : public QtHost {
public:
    NoPauseHost() : QtHost(2) {}
    void sleep(DWORD) override {}
};

// The program started once under the desktop host, with a picture open.
HWND startedProgram() {
    static HWND window = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        setHost(new NoPauseHost);
        HWND created = createMainWindow(&programResources, SW_SHOWNORMAL);
        QCoreApplication::processEvents();
        if (created != nullptr) installTestPicture();
        return created;
    }();
    return window;
}

void NegativeToScreen(benchmark::State& state) {
    HWND window = startedProgram();
    if (window == nullptr) {
        state.SkipWithError("the program's window could not be made (another instance running?)");
        return;
    }
    for (auto _ : state) SendMessageW(window, WM_COMMAND, ID_NEGATIVE, 0);
}
BENCHMARK(NegativeToScreen)->Unit(benchmark::kMillisecond);

}  // namespace
