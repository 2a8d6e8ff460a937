// The desktop host on Qt's offscreen platform: menu bar, stylus, pop-ups, presentation and the
// one-instance rule.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QLabel>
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

// Runs the whole program under the Qt host; each step runs once the program waits for input
// or inside a modal window it opened, in order. The program is told to exit after the last.
int runWithSteps(FastQtHost& host, std::vector<std::function<void()>> steps) {
    resetProgram();
    setHost(&host);
    auto queue = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    queue->push_back([&host] { host.post(WM_COMMAND, ID_EXIT, 0); });
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [queue, next](size_t i) {
        if (i >= queue->size()) return;
        QTimer::singleShot(20, [queue, next, i] {
            (*queue)[i]();
            (*next)(i + 1);
        });
    };
    (*next)(0);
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
        ASSERT_EQ(buttons.size(), 8u);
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
    int code = runWithSteps(host, {[&] { host.post(WM_COMMAND, ID_ABOUT, 0); },
                                   [&] {
                                       QWidget* dialog = QApplication::activeModalWidget();
                                       ASSERT_NE(dialog, nullptr);
                                       caption = dialog->windowTitle();
                                       for (QLabel* label : dialog->findChildren<QLabel*>()) text += label->text();
                                       QTest::keyClick(dialog, Qt::Key_Escape);
                                   }});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(caption, "About Us");
    EXPECT_TRUE(text.endsWith("Version 2.1"));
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
    QTimer::singleShot(50, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        shownAt = popup->geometry().topLeft();
        items = describe(popup);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    TrackPopupMenuEx(&menu, 0, 120, 160, window, nullptr);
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
    for (int i = 0; i < 300 && !lockHeld(lock); ++i) QTest::qWait(100);
    ASSERT_TRUE(lockHeld(lock));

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
