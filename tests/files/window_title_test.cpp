// The window's title names the picture Open installed, and only that one.
#include <filesystem>
#include "core/commands.h"
#include "core/state.h"
#include "files/open_save.h"
#include "tests/files/files_fixtures.h"
#include "tests/support/program.h"

namespace {

using WindowTitle = FilesTest;

void open() { onOpenCommand(mainWindow, ID_OPEN, 0, 0); }

// Before any picture the window keeps its caption; each opened picture names the title by its own
// name (not the folder, whose name has a '.' and a " - " in it); a file that cannot be read and
// Tweeny's second picture leave the title as it was.
TEST_F(WindowTitle, NamesTheOpenedPictureOnly) {
    std::filesystem::create_directory(path("trip - 2024.v2"));
    writeFileBytes(path("trip - 2024.v2/photo.jpg"), jpegOf(gradientBlock(300, 200), {.quality = 90}));
    writeFileBytes(path("second.bmp"), bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 3)));
    writeFileBytes(path("broken.bmp"), {'B', 'M', 1, 2, 3});

    ScriptedHost host;
    std::wstring beforeAny, afterBroken, afterOpen, afterTweeny, afterSecondOpen;
    host.then([&] { beforeAny = host.title; })
        .then(open).chooseFile(wide(path("broken.bmp"))).answerMessageBox()
        .then([&] { afterBroken = host.title; })
        .then(open).chooseFile(wide(path("trip - 2024.v2/photo.jpg")))
        .then([&] { afterOpen = host.title; })
        .command(ID_TWEENY).answerMessageBox().chooseFile(wide(path("second.bmp")))
        .then([&] { afterTweeny = host.title; })
        .then(open).chooseFile(wide(path("second.bmp")))
        .then([&] { afterSecondOpen = host.title; });
    runProgram(host);
    EXPECT_TRUE(host.problems.empty()) << host.problems.front();

    EXPECT_EQ(beforeAny, L"");  // never set: the window shows its own caption
    EXPECT_EQ(afterBroken, L"");
    EXPECT_EQ(afterOpen, L"photo.jpg - ZenVari");
    EXPECT_EQ(afterTweeny, L"photo.jpg - ZenVari");
    EXPECT_EQ(afterSecondOpen, L"second.bmp - ZenVari");
}

}  // namespace
