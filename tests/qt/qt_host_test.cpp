// The desktop host on Qt's offscreen platform: menu bar, stylus, pop-ups, presentation and the
// one-instance rule.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include "core/commands.h"
#include "core/state.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/surface_view.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "tests/support/program.h"

namespace {

// The start screens' pauses are not waited for in tests.
class FastQtHost : public QtHost {
public:
    FastQtHost() : QtHost(2) {}
    void sleep(DWORD) override {}
};

// A step of a scripted desktop session: returns false while it cannot be done yet (a dialog the
// program is about to open), and is then tried again a little later.
using Step = std::function<bool()>;

// Runs the whole program under the Qt host; each step runs once the program waits for input or
// inside a modal window it opened, in order. The program is told to exit after the last.
int runWithSteps(FastQtHost& host, std::vector<Step> steps) {
    resetProgram();
    setHost(&host);
    size_t next = 0;
    int tries = 0;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (next < steps.size()) {
            if (steps[next]()) {
                ++next;
                tries = 0;
            } else if (++tries > 1000) {
                ADD_FAILURE() << "step " << next << " could not be done";
                next = steps.size();
                if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            }
            return;
        }
        driver.stop();
        host.post(WM_COMMAND, ID_EXIT, 0);
    });
    driver.start();
    int code = WinMain(&programResources, nullptr, L"", SW_SHOWNORMAL);
    setHost(nullptr);
    return code;
}

QStringList describe(QMenu* menu) {
    QStringList items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) items << "-";
        else items << (action->isEnabled() ? "" : "~") + action->text() + "=" + action->data().toString();
    }
    return items;
}

TEST(QtProgram, MenuBarIsBuiltFromTheResourcesBelowThePicture) {
    FastQtHost host;
    QStringList fileBefore, effectsBefore, helpItems, fileAfter, effectsAfter, labels;
    std::vector<QVariant> imageCommands;
    bool menuBarShown = false, menuBarBelow = false;
    int code = runWithSteps(host, {[&] {
        const std::vector<QToolButton*>& buttons = host.menuBarButtons();
        EXPECT_EQ(buttons.size(), 8u);
        if (buttons.size() != 8u) return true;
        for (int i = 0; i < 3; ++i) labels << buttons[i]->text();
        fileBefore = describe(buttons[0]->menu());
        effectsBefore = describe(buttons[1]->menu());
        helpItems = describe(buttons[2]->menu());
        for (int i = 3; i < 8; ++i) {
            imageCommands.push_back(buttons[i]->property("command"));
            EXPECT_FALSE(buttons[i]->icon().isNull());
        }
        menuBarShown = host.menuBarWidget()->isVisible();
        menuBarBelow = host.menuBarWidget()->geometry().top() >= host.surfaceView()->geometry().bottom();
        // Opening a picture enables the effects and Save in the program's menus; the bar follows.
        auto* effects = reinterpret_cast<HMENU>(SendMessageW(menuBar, SHCMBM_GETSUBMENU, 0, MENU_BAR_EFFECTS_BUTTON));
        auto* file = reinterpret_cast<HMENU>(SendMessageW(menuBar, SHCMBM_GETSUBMENU, 0, MENU_BAR_FILE_BUTTON));
        EnableMenuItem(effects, ID_NEGATIVE, MF_ENABLED);
        EnableMenuItem(file, ID_SAVE, MF_ENABLED);
        fileAfter = describe(buttons[0]->menu());
        effectsAfter = describe(buttons[1]->menu());
        return true;
    }});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(host.window()->windowTitle(), "Zenvari");
    EXPECT_TRUE(menuBarShown);
    EXPECT_TRUE(menuBarBelow);
    EXPECT_EQ(labels, QStringList({"File", "Zenvari", "Help"}));
    EXPECT_EQ(fileBefore, QStringList({"Open=40005", "~Save=40010", "-", "Exit=40004"}));
    EXPECT_EQ(fileAfter, QStringList({"Open=40005", "Save=40010", "-", "Exit=40004"}));
    EXPECT_EQ(helpItems, QStringList({"&About...=229", "&Help...=502"}));
    ASSERT_EQ(effectsBefore.size(), 14);
    EXPECT_EQ(effectsBefore[0], "~&Negative=40011");
    EXPECT_EQ(effectsBefore[13], "~&Facetoy=40015");
    EXPECT_EQ(effectsAfter[0], "&Negative=40011");
    EXPECT_EQ(effectsAfter[1], "~&Tawny=40019");
    std::vector<QVariant> expectedCommands = {ID_FULL_SCREEN, ID_ZOOM_OUT, ID_ZOOM_IN, ID_TURN_BACKWARD, ID_TURN_FORWARD};
    ASSERT_EQ(imageCommands.size(), expectedCommands.size());
    for (size_t i = 0; i < expectedCommands.size(); ++i) EXPECT_EQ(imageCommands[i].toUInt(), expectedCommands[i].toUInt());
}

TEST(QtProgram, AboutOpensADialogClosedWithItsOkButton) {
    FastQtHost host;
    QString caption, text;
    int code = runWithSteps(host, {[&] {
                                       host.post(WM_COMMAND, ID_ABOUT, 0);
                                       return true;
                                   },
                                   [&] {
                                       QWidget* dialog = QApplication::activeModalWidget();
                                       if (dialog == nullptr) return false;
                                       caption = dialog->windowTitle();
                                       for (QLabel* label : dialog->findChildren<QLabel*>()) text += label->text();
                                       QTest::keyClick(dialog, Qt::Key_Escape);
                                       return true;
                                   }});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(caption, "About Us");
    EXPECT_TRUE(text.endsWith("Version 2.1"));
}

TEST(QtProgram, ClosingTheWindowIsExit) {
    FastQtHost host;
    bool ranOn = false;
    int code = runWithSteps(host, {[&] {
                                       installPicture(patternPicture());
                                       host.window()->close();
                                       return true;
                                   },
                                   [&] { return ranOn = true; }});
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(ranOn);  // the program ended at the close, before the next step
    EXPECT_EQ(sourcePicture, nullptr);
    EXPECT_EQ(resultPicture, nullptr);
}

// The host alone, over a window that records the messages it gets.
class QtHostAlone : public ::testing::Test {
protected:
    std::unique_ptr<QtHost> host;
    HWND window = nullptr;
    void SetUp() override {
        platformReset();
        host = std::make_unique<QtHost>(2);
        setHost(host.get());
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"QtHostTest";
        ASSERT_TRUE(RegisterClassW(&wc));
        window = CreateWindowExW(0, L"QtHostTest", L"", WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
    }
    void TearDown() override {
        setHost(nullptr);
        host.reset();
        platformReset();
    }
    MSG nextMessage() {
        MSG msg{};
        EXPECT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
        return msg;
    }
};

TEST_F(QtHostAlone, AMousePressAtTwiceTheClientPositionIsAStylusDownThere) {
    struct Case {
        QPoint widget;
        int x, y;
    } cases[] = {{{1, 1}, 0, 0}, {{2 * 37, 2 * 101}, 37, 101}, {{2 * 37 + 1, 2 * 101 + 1}, 37, 101}, {{479, 639}, 239, 319}};
    for (const Case& c : cases) {
        QTest::mousePress(host->surfaceView(), Qt::LeftButton, Qt::NoModifier, c.widget);
        QTest::mouseRelease(host->surfaceView(), Qt::LeftButton, Qt::NoModifier, c.widget);
        MSG down = nextMessage(), up = nextMessage();
        EXPECT_EQ(down.message, WM_LBUTTONDOWN);
        EXPECT_EQ(up.message, WM_LBUTTONUP);
        EXPECT_EQ(LOWORD(down.lParam), c.x);
        EXPECT_EQ(HIWORD(down.lParam), c.y);
        EXPECT_EQ(up.lParam, down.lParam);
    }
}

TEST_F(QtHostAlone, APopupOpensAtTheMappedPositionAndItsChoiceArrivesAsACommand) {
    Menu menu;
    menu.items.push_back({L"&Apply", ID_APPLY, 0, nullptr});
    menu.items.push_back({L"&Close", ID_CLOSE_FACETOY, MF_GRAYED, nullptr});
    QPoint shownAt;
    QStringList items;
    // Acts as soon as the pop-up is on screen (TrackPopupMenuEx runs it modally).
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (popup == nullptr || !popup->isVisible()) return;
        watcher.stop();
        shownAt = popup->geometry().topLeft();
        items = describe(popup);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    watcher.start();
    TrackPopupMenuEx(&menu, 0, 120, 160, window, nullptr);
    EXPECT_FALSE(watcher.isActive());
    EXPECT_EQ(shownAt, host->surfaceView()->mapToGlobal(QPoint(240, 320)));
    EXPECT_EQ(items, QStringList({"&Apply=410", "~&Close=402"}));
    MSG msg = nextMessage();
    EXPECT_EQ(msg.message, WM_COMMAND);
    EXPECT_EQ(msg.wParam, ID_APPLY);
}

TEST_F(QtHostAlone, TheWidgetShowsTheSurfaceScaledWithSharpPixels) {
    PictureBuffer picture = patternPicture();
    HBITMAP bitmap = CreateBitmap(FRAME_WIDTH, FRAME_HEIGHT, 1, 24, picture.bytes);
    HDC memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, bitmap);
    HDC screen = GetDC(window);
    BitBlt(screen, 0, 0, FRAME_WIDTH, FRAME_HEIGHT, memory, 0, 0, SRCCOPY);
    ReleaseDC(window, screen);
    DeleteDC(memory);
    DeleteObject(bitmap);
    QImage shown = host->surfaceView()->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(480, 640));
    int wrong = 0;
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            const uint8_t* p = pixelAt(picture, x, y);
            QRgb expected = qRgb(p[2], p[1], p[0]);
            for (QPoint q : {QPoint(2 * x, 2 * y), QPoint(2 * x + 1, 2 * y + 1)})
                if ((shown.pixel(q) & 0xFFFFFF) != (expected & 0xFFFFFF)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(QtHostAlone, FullScreenViewFillsTheScreenAndLeavingItRestoresTheWindow) {
    QSize normal = host->window()->size();
    SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->window()->isFullScreen(); }));
    EXPECT_FALSE(host->menuBarWidget()->isVisible());
    QRect area = host->surfaceView()->surfaceArea();
    EXPECT_NEAR(double(area.width()) / area.height(), 240.0 / 320.0, 0.01);
    // A press in the middle of the fitted picture is the middle of the frame.
    QPoint middle = host->surfaceView()->toClient(area.center());
    EXPECT_NEAR(middle.x(), 120, 1);
    EXPECT_NEAR(middle.y(), 160, 1);
    SHFullScreen(window, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host->window()->isFullScreen() && host->window()->size() == normal; }));
    EXPECT_EQ(host->surfaceView()->size(), QSize(480, 640));
    EXPECT_EQ(host->window()->size(), normal);
}

TEST_F(QtHostAlone, TheWaitCursorShowsUntilTheCursorIsRemoved) {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    SetCursor(nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

bool lockHeld(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

TEST(QtInstances, ASecondProgramEndsWith16WhileTheFirstRuns) {
    QProcess first;
    first.start(ZENVARI_PROGRAM, {});
    ASSERT_TRUE(first.waitForStarted());
    std::string lock = std::string(qgetenv("XDG_RUNTIME_DIR").constData()) + "/zenvari-ZenVari.lock";
    ASSERT_TRUE(QTest::qWaitFor([&] { return lockHeld(lock); }, 30000));

    QProcess second;
    second.start(ZENVARI_PROGRAM, {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 16);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());

    first.kill();
    first.waitForFinished();
}

}  // namespace

namespace {

// Answers the file dialog with `path` as a user would, typing the name and pressing Enter.
// False until a dialog has opened, been answered and closed.
bool answerFileDialog(const QString& path) {
    static bool answeredOne = false;
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
        bool done = answeredOne;
        answeredOne = false;
        return done;
    }
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
    else dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
    answeredOne = true;
    return false;
}

bool postCommand(FastQtHost& host, UINT id) {
    host.post(WM_COMMAND, id, 0);
    return true;
}

TEST(QtProgram, OpensAPictureAppliesNegativeAndSavesIt) {
    std::string folder = std::string(qgetenv("XDG_RUNTIME_DIR").constData()) + "/Bilder \u00e4";
    std::filesystem::create_directories(folder);
    QString input = QString::fromStdString(folder + "/in.bmp");
    QString output = QString::fromStdString(folder + "/out.bmp");
    // A 240 x 320 picture is taken into the frame unchanged.
    PictureBuffer picture = patternPicture();
    {
        std::ofstream file(input.toStdString(), std::ios::binary);
        uint8_t header[54] = {'B', 'M'};
        auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i)); };
        put32(2, 54 + FRAME_BYTES);
        put32(10, 54);
        put32(14, 40);
        put32(18, FRAME_WIDTH);
        put32(22, FRAME_HEIGHT);
        header[26] = 1;
        header[28] = 24;
        file.write(reinterpret_cast<const char*>(header), 54);
        for (int y = FRAME_HEIGHT - 1; y >= 0; --y)
            file.write(reinterpret_cast<const char*>(pixelAt(picture, 0, y)), FRAME_ROW_BYTES);
    }
    FastQtHost host;
    bool negativeShown = false;
    int code = runWithSteps(host, {
        [&] { return postCommand(host, ID_OPEN); },
        [&] { return answerFileDialog(input); },
        [&] { return postCommand(host, ID_NEGATIVE); },
        [&] {
            QImage shown = host.surfaceView()->grab().toImage();
            const uint8_t* p = pixelAt(picture, 100, 200);
            negativeShown = (shown.pixel(200, 400) & 0xFFFFFF) == (qRgb(255 - p[2], 255 - p[1], 255 - p[0]) & 0xFFFFFF);
            return postCommand(host, ID_SAVE);
        },
        [&] { return answerFileDialog(output); },
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(negativeShown);
    std::ifstream saved(output.toStdString(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 230454u);
    int wrong = 0;
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int i = 0; i < FRAME_ROW_BYTES; ++i)
            wrong += uint8_t(bytes[54 + (FRAME_HEIGHT - 1 - y) * FRAME_ROW_BYTES + i]) !=
                     uint8_t(255 - picture.bytes[y * FRAME_ROW_BYTES + i]);
    EXPECT_EQ(wrong, 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
