// Start-up, shutdown and the information dialogs, run headless as a user would see them.
#include <gtest/gtest.h>
#include <cstring>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include "core/commands.h"
#include "core/memory.h"
#include "core/state.h"
#include "files/open_save.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "tests/support/program.h"

namespace {

// Runs the program from WinMain to its end under a scripted host and checks what it leaves behind.
// A test queues steps on a ScriptedHost and calls runProgram, which resets the program, plays the
// steps and returns the exit code; the test then reads the recorded events, the drawing surface
// and the program's global state. Steps queued with then run in the middle of the script, so they
// see the program while it is still running. The command-line test sets up the host and calls
// WinMain itself, and the single-instance test forks to get a second process.
bool showsStartScreen(const std::vector<uint8_t>& screen, UINT id) { return ::showsStartScreen(screen.data(), id); }

TEST(StartUp, PlaysTheStartScreensWithTheMenuBarHiddenThenShowsIt) {
    ScriptedHost host;
    EXPECT_EQ(runProgram(host), 0);
    EXPECT_TRUE(host.problems.empty());

    // A Sleep event carries both the wait asked for and the screen at that moment, so each picture
    // is tied to the time it stays up.
    std::vector<Recorded> sleeps = host.eventsOf(Recorded::Sleep);
    ASSERT_EQ(sleeps.size(), 3u);
    const UINT expectedWaits[3] = {1000, 2000, 2000};
    const UINT shownDuring[3] = {IDB_START_FIRST, IDB_START_SECOND, IDB_START_THIRD};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sleeps[i].value, expectedWaits[i]);
        EXPECT_TRUE(showsStartScreen(sleeps[i].screen, shownDuring[i])) << "start screen " << i;
    }
    // 1000 + 2000 + 2000 = 5000: start-up waits no longer than the three screens need.
    EXPECT_EQ(host.clock, 5000u);

    // Order: menu bar made and hidden, input-panel button hidden, the pauses, then the menu bar
    // and the window are shown.
    std::vector<Recorded::Kind> order;
    // Cursor changes are left out, so the order below does not depend on where the wait cursor
    // comes and goes.
    for (const Recorded& e : host.events) {
        if (e.kind != Recorded::Cursor) order.push_back(e.kind);
    }
    std::vector<Recorded::Kind> expected = {
        Recorded::MenuBarCreated, Recorded::MenuBarShown, Recorded::MenuBarHidden, Recorded::WindowShown,
        Recorded::FullScreen,     Recorded::Sleep,        Recorded::Sleep,         Recorded::Sleep,
        Recorded::MenuBarShown,   Recorded::WindowShown};
    // The lists must match exactly: a recorded step that is added to start-up, dropped or moved
    // has to be changed in the expected list too.
    EXPECT_EQ(order, expected);
    EXPECT_EQ(host.eventsOf(Recorded::FullScreen)[0].value, SHFS_HIDESIPBUTTON);
    EXPECT_TRUE(host.menuBarVisible);

    // The idle background stays as the last start screen drew it, squeezed into 300 rows.
    EXPECT_TRUE(showsStartScreen(std::vector<uint8_t>(surfacePixels(), surfacePixels() + FRAME_BYTES),
                                 IDB_IDLE_BACKGROUND));
}

// Counts the moments the surface showed one of the start screens.
class StartScreenWatch : public ScriptedHost {
public:
    // Goes up by one for each match, so one screen seen during several surface changes counts
    // several times. Only zero or above zero means anything.
    int startScreensShown = 0;
    void surfaceChanged(const RECT& area) override {
        // The override hides the base version, which must still get each change for its own
        // bookkeeping.
        ScriptedHost::surfaceChanged(area);
        std::vector<uint8_t> screen(surfacePixels(), surfacePixels() + FRAME_BYTES);
        for (UINT id : {IDB_START_FIRST, IDB_START_SECOND, IDB_START_THIRD})
            startScreensShown += showsStartScreen(screen, id);
    }
};

// A picture named on the command line is shown at once: no start screen is drawn and nothing
// waits. Without one, the three start screens play.
TEST(StartUp, APictureNamedOnTheCommandLineSkipsTheStartScreens) {
    // Relies on XDG_RUNTIME_DIR being set, which tests/support/program.cpp does when it makes a
    // folder for this process.
    std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/named.bmp";
    PictureBuffer picture = patternPicture();
    resetProgram();
    ensurePicture(shownPicture);
    // The file is made by the program's own save code, from a shown picture filled by hand; no
    // window is needed for that.
    std::memcpy(shownPicture->bytes, picture.bytes, FRAME_BYTES);
    // Widens char by char, which is right for plain ASCII such as this path.
    std::wstring name(path.begin(), path.end());
    ASSERT_EQ(savePictureFile(name.c_str()), SAVE_DONE);
    struct Case {
        std::wstring commandLine;
        size_t sleeps;
        bool startScreensShown, pictureShown;
    } cases[] = {{L"", 3, true, false}, {name, 0, false, true}};
    for (const Case& c : cases) {
        StartScreenWatch host;
        resetProgram();
        // Must follow resetProgram, which sets the host to null. runProgram cannot be used here
        // because it passes an empty command line.
        setHost(&host);
        EXPECT_EQ(WinMain(&programResources, nullptr, c.commandLine.c_str(), SW_SHOWNORMAL), 0);
        setHost(nullptr);
        EXPECT_EQ(host.eventsOf(Recorded::Sleep).size(), c.sleeps);
        EXPECT_EQ(host.startScreensShown > 0, c.startScreensShown);
        // With no name given the idle background is on the surface, so the same comparison has to
        // fail in that case.
        EXPECT_EQ(std::equal(picture.bytes, picture.bytes + FRAME_BYTES, surfacePixels()), c.pictureShown);
        EXPECT_TRUE(host.menuBarVisible);
        EXPECT_TRUE(host.windowVisible);
    }
    std::remove(path.c_str());
}

TEST(StartUp, MenuBarHasThreeDropDownsAndFiveImageButtons) {
    ScriptedHost host;
    runProgram(host);
    const std::vector<MenuBarButton>& buttons = host.menuBar.buttons;
    // ASSERT, because the loops below index up to buttons[7].
    ASSERT_EQ(buttons.size(), 8u);
    const wchar_t* labels[3] = {L"File", L"Zenvari", L"Help"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i].label, labels[i]);
        EXPECT_EQ(buttons[i].image, -1);
        ASSERT_NE(buttons[i].dropDown, nullptr);
    }
    EXPECT_EQ(describeMenu(*buttons[0].dropDown), L"Open|~Save|~Save &Full Size...|-|Exit");
    EXPECT_EQ(describeMenu(*buttons[1].dropDown),
              L"~&Negative|~&Tawny|~&Sketch|~&Tweeny|~&Canvas|~&Gemboss|~&Emboss|~&Outline|~&Olify|"
              L"~&Rolly-Polly|~&Watery|~&Wriggly|~&Twichy|~&Facetoy");
    EXPECT_EQ(describeMenu(*buttons[2].dropDown), L"&About...|&Help...");
    // Image numbers are places in the button strip, not on the bar: the full-screen button comes
    // first here but uses the last image, 4.
    const struct { int image; UINT command; } imageButtons[5] = {
        {4, ID_FULL_SCREEN}, {1, ID_ZOOM_OUT}, {0, ID_ZOOM_IN}, {2, ID_TURN_BACKWARD}, {3, ID_TURN_FORWARD}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buttons[3 + i].image, imageButtons[i].image);
        EXPECT_EQ(buttons[3 + i].command, imageButtons[i].command);
    }
    ASSERT_NE(host.menuBar.strip, nullptr);
    EXPECT_EQ(host.menuBar.background, RGB(255, 255, 255));
}

TEST(StartUp, CloseRequestPlaysTheStartScreensAgainAndKeepsThePicture) {
    ScriptedHost host;
    PictureBuffer picture = patternPicture();
    // The step runs inside runProgram, while picture is still alive, so capturing it by reference
    // is enough.
    host.then([&] { installPicture(picture); }).closeRequest();
    EXPECT_EQ(runProgram(host), 0);
    // Three sleeps from start-up and three more from the close request.
    EXPECT_EQ(host.eventsOf(Recorded::Sleep).size(), 6u);
    EXPECT_TRUE(IsWindow(mainWindow));
    EXPECT_EQ(pictureLoaded, 1);
    ASSERT_NE(sourcePicture, nullptr);
    EXPECT_EQ(0, std::memcmp(sourcePicture->bytes, picture.bytes, FRAME_BYTES));
    // The start screens end on the idle background, which stays until the next paint.
    EXPECT_TRUE(showsStartScreen(std::vector<uint8_t>(surfacePixels(), surfacePixels() + FRAME_BYTES),
                                 IDB_IDLE_BACKGROUND));
}

TEST(Shutdown, ExitBeforeAnyPictureEndsWithZero) {
    ScriptedHost host;
    host.command(ID_EXIT).command(ID_ABOUT);  // nothing after Exit runs
    EXPECT_EQ(runProgram(host), 0);
    // About would have left a Dialog event, so an empty list shows that the script stopped at
    // Exit.
    EXPECT_TRUE(host.eventsOf(Recorded::Dialog).empty());
    EXPECT_EQ(sourcePicture, nullptr);
}

TEST(Shutdown, ExitFreesThePicturesAndALaterDestroyFreesNothingTwice) {
    ScriptedHost host;
    host.then([] { installPicture(patternPicture()); }).command(ID_EXIT);
    EXPECT_EQ(runProgram(host), 0);
    EXPECT_EQ(sourcePicture, nullptr);
    EXPECT_EQ(shownPicture, nullptr);
    EXPECT_EQ(resultPicture, nullptr);
    // Exit ended the loop but left the window, so this sends the window through its own clean-up
    // with the picture pointers already null.
    EXPECT_TRUE(DestroyWindow(mainWindow));
    EXPECT_FALSE(IsWindow(mainWindow));
    EXPECT_FALSE(IsWindow(menuBar));
}

TEST(Shutdown, DestroyingTheWindowFreesShownAndSourceAndQuits) {
    ScriptedHost host;
    host.then([] {
        installPicture(patternPicture());
        DestroyWindow(mainWindow);
    });
    host.command(ID_ABOUT);  // never reached: the loop has ended
    EXPECT_EQ(runProgram(host), 0);
    EXPECT_EQ(shownPicture, nullptr);
    EXPECT_EQ(sourcePicture, nullptr);
    // Unlike Exit, which clears all three pointers, destroying the window leaves the result buffer
    // in place.
    EXPECT_NE(resultPicture, nullptr);
    EXPECT_TRUE(host.eventsOf(Recorded::Dialog).empty());
}

// The caption must match whole; the text needs only to occur somewhere in the dialog's text.
struct DialogCase {
    UINT command;
    const wchar_t* caption;
    const wchar_t* text;
};

class InformationDialogs : public ::testing::TestWithParam<DialogCase> {};

TEST_P(InformationDialogs, BeforeAPictureTheIdleBackgroundIsPaintedAroundTheDialog) {
    ScriptedHost host;
    // After the start screens rows 300..319 are still black; the dialog's paints fill them.
    host.command(GetParam().command)
        .answerDialog(IDOK);
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    std::vector<Recorded> dialogs = host.eventsOf(Recorded::Dialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, GetParam().caption);
    EXPECT_NE(dialogs[0].text.find(GetParam().text), std::wstring::npos);
    // The first check reads the screen recorded while the dialog was open, the second the surface
    // after the run.
    EXPECT_EQ(screenPixel(dialogs[0].screen, 100, 310), bitmapPixel(IDB_IDLE_BACKGROUND, 100, 310));
    EXPECT_EQ(screenPixel(100, 310), bitmapPixel(IDB_IDLE_BACKGROUND, 100, 310));
}

TEST_P(InformationDialogs, AfterAPictureTheDialogOpensOverThePicture) {
    ScriptedHost host;
    PictureBuffer picture = patternPicture();
    host.then([&] {
            installPicture(picture);
            InvalidateRect(mainWindow, nullptr, FALSE);
        })
        .command(GetParam().command)
        .answerDialog(IDCANCEL);
    runProgram(host);
    std::vector<Recorded> dialogs = host.eventsOf(Recorded::Dialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(screenPixel(dialogs[0].screen, 17, 33), screenPixel(17, 33));
    const uint8_t* p = pixelAt(picture, 17, 33);
    // Picture bytes lie blue, green, red. At (17, 33) the pattern holds 17, 33 and (119 + 99) | 1
    // = 219, so the colour is RGB(219, 33, 17).
    EXPECT_EQ(screenPixel(17, 33), RGB(p[2], p[1], p[0]));
}

INSTANTIATE_TEST_SUITE_P(
    AboutAndHelp, InformationDialogs,
    ::testing::Values(DialogCase{ID_ABOUT, L"About Us", L"Version 2.1"},
                      DialogCase{ID_HELP, L"Zenvari Help",
                                 L" Select Any.JPEG/BMP Images by selecting \nFile -->Open. \nApply Effects  by "
                                 L"selecting \nZenvari-->Effects. \nSave the images  \nby selecting \nFile -->Save( "
                                 L".JPEG or BMP) \nNote:No saving option for Tweeny effect"}),
    [](const ::testing::TestParamInfo<DialogCase>& info) {
        return std::string(info.param.command == ID_ABOUT ? "About" : "Help");
    });

TEST(SingleInstance, ASecondProcessEndsWith16AndShowsNothing) {
    ScriptedHost first;
    first.then([] {
        // While the first program runs, a second process starts.
        pid_t child = fork();
        // The child works on its own copy of the globals, so the reset in runProgram does not
        // disturb the first program in the parent.
        if (child == 0) {
            ScriptedHost second;
            int code = runProgram(second);
            // _exit leaves at once, so the child neither runs the remaining tests nor the exit
            // handlers. 99 marks a second program that did show something, to tell it from the
            // expected 16.
            _exit(second.events.empty() ? code : 99);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // WEXITSTATUS has a meaning only for a child that ended by exiting, so that is checked as
        // well.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 16);
    });
    EXPECT_EQ(runProgram(first), 0);
}

}  // namespace
