// The desktop host on Qt's offscreen platform: menu bar, stylus, pop-ups, presentation, the
// one-instance rule, keys, resizing, file dialogs, and pictures named at start or dropped.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <QApplication>
#include <QComboBox>
#include <QLocalServer>
#include <QLocalSocket>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include "core/commands.h"
#include "core/memory.h"
#include "core/state.h"
#include "effects/tweeny.h"
#include "files/open_save.h"
#include "platform/qt/hand_over.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/surface_view.h"
#include "platform/text.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "tests/support/program.h"
#include "tools/picture_writers/picture_writers.h"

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
int runWithSteps(FastQtHost& host, std::vector<Step> steps, const WCHAR* commandLine = L"") {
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
    int code = WinMain(&programResources, nullptr, commandLine, SW_SHOWNORMAL);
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
    QStringList imageTips;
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
            imageTips << buttons[i]->toolTip();
            EXPECT_FALSE(buttons[i]->icon().isNull());
        }
        menuBarShown = host.menuBarWidget()->isVisible();
        menuBarBelow = host.menuBarWidget()->geometry().top() >= host.surfaceView()->geometry().bottom();
        // Opening a picture enables the effects and Save in the program's menus; the bar follows.
        auto* effects = reinterpret_cast<HMENU>(SendMessageW(menuBar, SHCMBM_GETSUBMENU, 0, MENU_BAR_EFFECTS_BUTTON));
        auto* file = reinterpret_cast<HMENU>(SendMessageW(menuBar, SHCMBM_GETSUBMENU, 0, MENU_BAR_FILE_BUTTON));
        EnableMenuItem(effects, ID_NEGATIVE, MF_ENABLED);
        EnableMenuItem(file, ID_SAVE, MF_ENABLED);
        EnableMenuItem(file, ID_SAVE_FULL_SIZE, MF_ENABLED);
        fileAfter = describe(buttons[0]->menu());
        effectsAfter = describe(buttons[1]->menu());
        return true;
    }});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(host.window()->windowTitle(), "Zenvari");
    EXPECT_EQ(host.window()->windowIcon().availableSizes(), QList<QSize>({{128, 128}, {48, 48}}));
    EXPECT_TRUE(menuBarShown);
    EXPECT_TRUE(menuBarBelow);
    EXPECT_EQ(labels, QStringList({"&File", "&Zenvari", "&Help"}));  // Alt+F, Alt+Z, Alt+H
    // Each item shows its key in the menu's key column (after the tab).
    EXPECT_EQ(fileBefore, QStringList({"Open\tCtrl+O=40005", "~Save\tCtrl+S=40010",
                                       "~Save &Full Size...\tCtrl+Shift+S=40017", "-", "Exit\tCtrl+Q=40004"}));
    EXPECT_EQ(fileAfter, QStringList({"Open\tCtrl+O=40005", "Save\tCtrl+S=40010",
                                      "Save &Full Size...\tCtrl+Shift+S=40017", "-", "Exit\tCtrl+Q=40004"}));
    EXPECT_EQ(helpItems, QStringList({"&About...=229", "&Help...=502"}));
    ASSERT_EQ(effectsBefore.size(), 14);
    EXPECT_EQ(effectsBefore[0], "~&Negative=40011");
    EXPECT_EQ(effectsBefore[13], "~&Facetoy=40015");
    EXPECT_EQ(effectsAfter[0], "&Negative=40011");
    EXPECT_EQ(effectsAfter[1], "~&Tawny=40019");
    std::vector<QVariant> expectedCommands = {ID_FULL_SCREEN, ID_ZOOM_OUT, ID_ZOOM_IN, ID_TURN_BACKWARD, ID_TURN_FORWARD};
    ASSERT_EQ(imageCommands.size(), expectedCommands.size());
    for (size_t i = 0; i < expectedCommands.size(); ++i) EXPECT_EQ(imageCommands[i].toUInt(), expectedCommands[i].toUInt());
    EXPECT_EQ(imageTips, QStringList({"Full screen (F11)", "Zoom out (Ctrl+-)", "Zoom in (Ctrl++)",
                                      "Turn backward (Ctrl+Shift+R)", "Turn forward (Ctrl+R)"}));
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

// Leaving full-screen view puts the window back as it was, maximised or at its own size and
// place, before the call returns: a tap that left it acts at the window's normal coordinates.
TEST_F(QtHostAlone, FullScreenViewFillsTheScreenAndLeavingItRestoresTheWindow) {
    for (bool maximized : {false, true}) {
        if (maximized) host->window()->showMaximized();
        else host->window()->setGeometry(QRect(QPoint(30, 40), host->window()->size()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->window()->isMaximized() == maximized; }));
        QRect before = host->window()->geometry();
        QPoint pictureBefore = host->surfaceView()->mapToGlobal(host->surfaceView()->toWidget({120, 160}));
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
        EXPECT_FALSE(host->window()->isFullScreen()) << maximized;
        EXPECT_EQ(host->window()->isMaximized(), maximized);
        EXPECT_EQ(host->window()->geometry(), before) << maximized;
        EXPECT_EQ(host->surfaceView()->mapToGlobal(host->surfaceView()->toWidget({120, 160})), pictureBefore);
    }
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

// The keys of the README's table, as "Ctrl+Shift+R", "Alt+F", "F11".
std::vector<std::string> readmeKeys() {
    std::ifstream readme(ZENVARI_SOURCE_DIR "/README.md");
    std::vector<std::string> keys;
    bool inTable = false;
    const std::regex key(R"(Ctrl\+[A-Za-z=+-]+|Alt\+[A-Z]|F\d+)");
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("| key | does |", 0) == 0) inTable = true;
        else if (inTable && line.rfind("|---", 0) == 0) continue;
        else if (inTable && line.rfind("| ", 0) != 0) break;
        else if (inTable) {
            std::string first = line.substr(0, line.find(" |", 2));
            for (std::sregex_iterator k(first.begin(), first.end(), key), end; k != end; ++k) keys.push_back(k->str());
        }
    }
    return keys;
}

// With a copy running, --version and --help are answered (with no display at all), and any
// other option, before or after the photo, is wrong usage said in one line: none of them is
// handed over, which would end with 16. The toolkit's own options are not taken for the
// program's.
TEST(QtInstances, OptionsAreAnsweredOrRefusedAndNeverHandedOver) {
    QProcess first;
    first.start(ZENVARI_PROGRAM, {});
    ASSERT_TRUE(first.waitForStarted());
    std::string lock = std::string(qgetenv("XDG_RUNTIME_DIR").constData()) + "/zenvari-ZenVari.lock";
    ASSERT_TRUE(QTest::qWaitFor([&] { return lockHeld(lock); }, 30000));

    const std::string unknown = "zenvari: unknown option %1 \\(see zenvari --help\\)\n";
    const struct {
        QStringList arguments;
        bool display;
        int code;
        std::string outPattern, errPattern;
    } cases[] = {
        {{"--version"}, false, 0, R"(zenvari \d+\.\d+(\.\d+)*\n)", ""},
        {{"--help"}, false, 0, R"(usage: zenvari [\s\S]*README\.md[\s\S]*)", ""},
        {{"photo.jpg", "-h"}, false, 0, R"(usage: zenvari [\s\S]*)", ""},
        {{"--bogus"}, true, 2, "", QString::fromStdString(unknown).arg("--bogus").toStdString()},
        {{"photo.jpg", "-x"}, true, 2, "", QString::fromStdString(unknown).arg("-x").toStdString()},
        {{"-"}, true, 2, "", QString::fromStdString(unknown).arg("-").toStdString()},
        {{"-style", "fusion", "--verbose"}, true, 2, "", QString::fromStdString(unknown).arg("--verbose").toStdString()},
    };
    for (const auto& c : cases) {
        QProcess second;
        if (!c.display) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("QT_QPA_PLATFORM", "xcb");
            environment.remove("DISPLAY");
            environment.remove("WAYLAND_DISPLAY");
            second.setProcessEnvironment(environment);
        }
        second.start(ZENVARI_PROGRAM, c.arguments);
        ASSERT_TRUE(second.waitForFinished(30000));
        std::string out = second.readAllStandardOutput().toStdString(), err = second.readAllStandardError().toStdString();
        std::string name = c.arguments.join(' ').toStdString();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << name;
        EXPECT_EQ(second.exitCode(), c.code) << name;
        EXPECT_TRUE(std::regex_match(out, std::regex(c.outPattern))) << name << ":\n" << out;
        EXPECT_TRUE(std::regex_match(err, std::regex(c.errPattern))) << name << ":\n" << err;
        if (c.arguments.contains("--help")) {
            for (const std::string& key : readmeKeys()) EXPECT_NE(out.find(key), std::string::npos) << key;
            EXPECT_NE(out.find("judged by their content: " + readableFormatTitles(" or ") + ".\n"), std::string::npos) << out;
        }
    }
    EXPECT_FALSE(readmeKeys().empty());
    EXPECT_EQ(first.state(), QProcess::Running);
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

// Writes `picture` as a 24-bit BMP file, which Open takes into the frame unchanged.
void writeBmp(const QString& path, const PictureBuffer& picture) {
    std::vector<uint8_t> bytes = bmpFile({.width = FRAME_WIDTH, .height = FRAME_HEIGHT}, picture.bytes);
    std::ofstream(path.toStdString(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool postCommand(FastQtHost& host, UINT id) {
    host.post(WM_COMMAND, id, 0);
    return true;
}

// Lets the animation's pauses really pass in the host's own pause (input held back), and
// calls `onPause` at the start of each; the start screens' pauses are skipped.
class AnimationQtHost : public FastQtHost {
public:
    std::function<void(int pause)> onPause;
    int pauses = 0;
    void sleep(DWORD milliseconds) override {
        if (milliseconds != TWEENY_PAUSE) return;
        if (onPause) onPause(pauses);
        ++pauses;
        QtHost::sleep(1);
    }
};

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Every frame of Tweeny is painted on the window before its pause, and a button pressed during
// the animation does its work only after the animation has ended.
TEST(QtProgram, TweenyPaintsEveryFrameAndHoldsInputUntilItEnds) {
    std::string folder = std::string(qgetenv("XDG_RUNTIME_DIR").constData()) + "/tweeny";
    std::filesystem::create_directories(folder);
    PictureBuffer first = patternPicture(), second;
    for (int i = 0; i < FRAME_BYTES; ++i) second.bytes[i] = uint8_t(255 - first.bytes[i]);
    for (const auto& [picture, name] : {std::pair{&first, "/first.bmp"}, std::pair{&second, "/second.bmp"}}) {
        resetProgram();
        ensurePicture(shownPicture);
        std::memcpy(shownPicture->bytes, picture->bytes, FRAME_BYTES);
        ASSERT_EQ(savePictureFile(QString::fromStdString(folder + name).toStdWString().c_str()), SAVE_DONE);
    }
    AnimationQtHost host;
    PaintCounter counter;
    host.surfaceView()->installEventFilter(&counter);
    std::vector<int> paintsAtPause, paintsAfterPause;
    int turnsDuringAnimation = 0, pausesWhenTurned = -1;
    QRgb middleShown = 0;
    QString boxText;
    host.onPause = [&](int pause) {
        paintsAtPause.push_back(counter.paints);
        turnsDuringAnimation += turnState != 0;
        if (pause == 40) QTest::mouseClick(host.menuBarButtons()[7], Qt::LeftButton);  // turn forward
        if (pause == 96) middleShown = host.surfaceView()->grab().toImage().pixel(2 * 100, 2 * 200);
        paintsAfterPause.push_back(counter.paints);
    };
    std::vector<uint8_t> lastFrame;
    int code = runWithSteps(host, {
        [&] { return postCommand(host, ID_OPEN); },
        [&] { return answerFileDialog(QString::fromStdString(folder + "/first.bmp")); },
        [&] { return postCommand(host, ID_TWEENY); },
        [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return false;
            boxText = box->text();
            box->button(QMessageBox::Ok)->click();
            return true;
        },
        [&] { return answerFileDialog(QString::fromStdString(folder + "/second.bmp")); },
        [&] {
            if (turnState == 0) return false;
            pausesWhenTurned = host.pauses;
            return true;
        },
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(boxText, "Select a another Image to view the Twany effect.");
    ASSERT_EQ(host.pauses, TWEENY_FRAMES);
    for (int k = 1; k < TWEENY_FRAMES; ++k)
        EXPECT_GT(paintsAtPause[k], paintsAfterPause[k - 1]) << "frame " << k << " was not painted";
    // The middle of pass 2: half of each picture.
    const uint8_t* a = pixelAt(first, 100, 200);
    const uint8_t* b = pixelAt(second, 100, 200);
    auto half = [](int from, int to) { return (from * 127 + to * 128) >> 8; };
    EXPECT_EQ(middleShown & 0xFFFFFF, qRgb(half(a[2], b[2]), half(a[1], b[1]), half(a[0], b[0])) & 0xFFFFFF);
    EXPECT_EQ(turnsDuringAnimation, 0);
    EXPECT_EQ(pausesWhenTurned, TWEENY_FRAMES);
    std::filesystem::remove_all(folder);
}

TEST(QtProgram, OpensAPictureAppliesNegativeAndSavesIt) {
    std::string folder = std::string(qgetenv("XDG_RUNTIME_DIR").constData()) + "/Bilder \u00e4";
    std::filesystem::create_directories(folder);
    QString input = QString::fromStdString(folder + "/in.bmp");
    QString output = QString::fromStdString(folder + "/out.bmp");
    PictureBuffer picture = patternPicture();
    writeBmp(input, picture);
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

// ---- The desktop: keys, a resizable window, files named, dropped and chosen -------------------

namespace {

std::wstring wideName(const QString& path) { return fromUtf8(QFile::encodeName(path).toStdString()); }

bool surfaceIs(const PictureBuffer& picture) {
    return std::equal(picture.bytes, picture.bytes + FRAME_BYTES, surfacePixels());
}

PictureBuffer invertedPicture(const PictureBuffer& picture) {
    PictureBuffer inverted = picture;
    for (uint8_t& byte : inverted.bytes) byte = uint8_t(255 - byte);
    return inverted;
}

// The message box on top, closed after its caption and text are noted; false while there is none.
bool closeMessageBox(QString& seen) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return false;
    seen = box->windowTitle() + " / " + box->text();
    box->accept();
    return true;
}

TEST(QtProgram, APictureNamedAtStartOrDroppedOpensAsOpenWould) {
    QTemporaryDir folder;
    PictureBuffer first = patternPicture(), second = invertedPicture(first);
    writeBmp(folder.filePath("first.bmp"), first);
    writeBmp(folder.filePath("second.bmp"), second);

    // The window's title names the picture it shows; a file that does not open changes nothing.
    FastQtHost named;
    bool namedShown = false;
    QString namedTitle;
    EXPECT_EQ(runWithSteps(named, {[&] {
                               namedTitle = named.window()->windowTitle();
                               return namedShown = pictureLoaded == 1 && surfaceIs(first);
                           }},
                           wideName(folder.filePath("first.bmp")).c_str()), 0);
    EXPECT_TRUE(namedShown);
    EXPECT_EQ(namedTitle, "first.bmp - ZenVari");

    FastQtHost missing;
    QString message, missingTitle;
    EXPECT_EQ(runWithSteps(missing, {[&] {
                               missingTitle = missing.window()->windowTitle();
                               return closeMessageBox(message);
                           }},
                           wideName(folder.filePath("missing.jpg")).c_str()), 0);
    EXPECT_EQ(message, "ZenVari / Couldn't open file");
    EXPECT_EQ(missingTitle, "Zenvari");

    FastQtHost dropping;
    bool droppedShown = false;
    auto drop = [&](const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropping.window(), &enter);  // the window says it takes files
        QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropping.window(), &dropped);
        return true;
    };
    QString droppedMessage, droppedTitle;
    runWithSteps(dropping, {[&] { return drop(folder.filePath("second.bmp")); },
                            [&] { return droppedShown = pictureLoaded == 1 && surfaceIs(second); },
                            [&] { return drop(folder.filePath("missing.jpg")); },
                            [&] { return closeMessageBox(droppedMessage); },
                            [&] {
                                droppedTitle = dropping.window()->windowTitle();
                                return true;
                            }});
    EXPECT_TRUE(droppedShown);
    EXPECT_EQ(droppedMessage, "ZenVari / Couldn't open file");
    EXPECT_EQ(droppedTitle, "second.bmp - ZenVari");
}

// Qt's own parsing of the filters the dialog got: each filter, compared letter by letter (as file
// choosers outside Qt do), takes camera names in any case and only its own kind.
TEST(QtProgram, TheOpenFiltersFindCameraFilesInAnyCase) {
    QTemporaryDir folder;
    // Each format's names, in the filter order below.
    const std::vector<QStringList> groups = {{"IMG_0001.JPG", "Photo.Jpe", "scan.JFIF", "x.jpeg"}, {"Screen.PNG"},
                                             {"web.webp"}, {"b.BMP", "c.dib"}, {"IMG_1.HEIC", "a.AVIF", "p.heif"},
                                             {"s.tiff", "scan.TIF"}, {"anim.GIF"}};
    QStringList all;
    for (const QStringList& names : groups) all += names;
    for (const QString& name : all + QStringList{"notes.txt", "x.jp2", "jpg"}) QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
    QStringList labels;
    std::vector<QStringList> found;
    FastQtHost host;
    runWithSteps(host, {[&] { return postCommand(host, ID_OPEN); },
                        [&] {
                            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                            if (dialog == nullptr) return false;
                            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
                            for (int i = 0; types && i < types->count(); ++i) labels << types->itemText(i);
                            for (const QString& filter : dialog->nameFilters()) {
                                dialog->selectNameFilter(filter);
                                QStringList patterns = dialog->findChild<QFileSystemModel*>()->nameFilters();
                                QStringList names = QDir(folder.path()).entryList(patterns, QDir::Files | QDir::CaseSensitive);
                                names.sort();
                                found.push_back(names);
                            }
                            dialog->reject();
                            return true;
                        }});
    EXPECT_EQ(labels, QStringList({"All pictures", "JPEG (*.jpg)", "PNG (*.png)", "WebP (*.webp)", "BMP (*.bmp)",
                                   "HEIC and AVIF (*.heic)", "TIFF (*.tif)", "GIF (*.gif)"}));
    all.sort();
    ASSERT_EQ(found.size(), 1u + groups.size());
    EXPECT_EQ(found[0], all);
    for (size_t k = 0; k < groups.size(); ++k) EXPECT_EQ(found[1 + k], groups[k]) << groups[k].join(' ').toStdString();
}

// The first dialog opens in the Pictures folder, later ones where the last file was chosen, in
// this run and the next. Save suggests a name that names no file there, in either format (the
// opened original included), and asks before it replaces a file the user picks on purpose.
TEST(QtProgram, DialogsRememberTheirFolderAndSaveNeverReplacesWithoutAsking) {
    QTemporaryDir home;
    QDir(home.path()).mkpath("Pictures");
    QDir(home.path()).mkpath("camera");
    {
        QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write(("XDG_PICTURES_DIR=\"" + home.filePath("Pictures") + "\"\n").toUtf8());
    }
    QSettings(QStringLiteral("Zenvari"), QStringLiteral("Zenvari")).clear();
    QString original = home.filePath("camera/IMG_0001.JPG");
    writeBmp(original, patternPicture());
    QByteArray originalBytes = [&] { QFile f(original); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    writeBmp(home.filePath("camera/IMG_0001-zenvari.bmp"), patternPicture());  // an earlier save

    auto fileDialog = [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); };
    auto folderOf = [](QFileDialog* dialog) { return QDir(dialog->directory()).canonicalPath(); };
    QString openFolder, saveFolder, suggested, suggestedBmp, question, nextRunFolder;
    FastQtHost host;
    runWithSteps(host, {
        [&] { return postCommand(host, ID_OPEN); },
        [&] {
            if (fileDialog() && openFolder.isEmpty()) openFolder = folderOf(fileDialog());
            return answerFileDialog(original);
        },
        [&] { return postCommand(host, ID_SAVE); },
        [&] {
            QFileDialog* dialog = fileDialog();
            if (dialog == nullptr) return false;
            saveFolder = folderOf(dialog);
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            suggested = name->text();
            dialog->selectNameFilter(dialog->nameFilters().filter("BMP").first());
            suggestedBmp = name->text();
            name->setText(original);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        },
        [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return false;
            question = box->text();
            box->button(QMessageBox::No)->click();
            return true;
        },
        [&] {
            if (fileDialog() == nullptr) return false;
            fileDialog()->reject();
            return true;
        },
    });
    FastQtHost nextRun;
    runWithSteps(nextRun, {[&] { return postCommand(nextRun, ID_OPEN); },
                           [&] {
                               if (fileDialog() == nullptr) return false;
                               nextRunFolder = folderOf(fileDialog());
                               fileDialog()->reject();
                               return true;
                           }});
    QString camera = QDir(home.filePath("camera")).canonicalPath();
    EXPECT_EQ(openFolder, QDir(home.filePath("Pictures")).canonicalPath());
    EXPECT_EQ(saveFolder, camera);
    EXPECT_EQ(nextRunFolder, camera);
    EXPECT_EQ(suggested, "IMG_0001-zenvari-2.jpg");
    EXPECT_EQ(suggestedBmp, "IMG_0001-zenvari-2.bmp");
    EXPECT_TRUE(question.contains("IMG_0001.JPG already exists")) << question.toStdString();
    QFile kept(original);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), originalBytes);
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs");
}

TEST_F(QtHostAlone, EachKeyPostsTheCommandOfItsMenuItemOrButton) {
    host->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host->window()));
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        UINT command;
    } cases[] = {{Qt::Key_O, Qt::ControlModifier, ID_OPEN},
                 {Qt::Key_S, Qt::ControlModifier, ID_SAVE},
                 {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, ID_SAVE_FULL_SIZE},
                 {Qt::Key_F11, Qt::NoModifier, ID_FULL_SCREEN},
                 {Qt::Key_Minus, Qt::ControlModifier, ID_ZOOM_OUT},
                 {Qt::Key_Plus, Qt::ControlModifier, ID_ZOOM_IN},
                 {Qt::Key_Equal, Qt::ControlModifier, ID_ZOOM_IN},
                 {Qt::Key_R, Qt::ControlModifier, ID_TURN_FORWARD},
                 {Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, ID_TURN_BACKWARD},
                 {Qt::Key_Q, Qt::ControlModifier, ID_EXIT}};
    for (const Case& c : cases) {
        QTest::keyClick(host->window(), c.key, c.modifiers);
        MSG msg = nextMessage();
        EXPECT_EQ(msg.message, WM_COMMAND) << c.command;
        EXPECT_EQ(msg.wParam, c.command);
    }
}

// Long work that reports progress gets no window at first; past half a second a progress dialog
// shows, and its Cancel stops the work.
TEST_F(QtHostAlone, ProgressShowsADialogPastHalfASecondWhoseCancelStopsTheWork) {
    auto visibleProgress = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible()) return dialog;
        return static_cast<QProgressDialog*>(nullptr);
    };
    const std::wstring text = L"Saving the full-size picture...";
    EXPECT_TRUE(host->progress(text, 0));
    EXPECT_EQ(visibleProgress(), nullptr);
    QTest::qWait(600);
    EXPECT_TRUE(host->progress(text, 40));
    QProgressDialog* dialog = visibleProgress();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(), QString::fromStdWString(text));
    EXPECT_EQ(dialog->value(), 40);
    QPushButton* cancel = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == "Cancel") cancel = button;
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(host->progress(text, 60));
    EXPECT_TRUE(host->progressEnded());
    EXPECT_EQ(visibleProgress(), nullptr);
    // The next piece of work starts its half second afresh.
    EXPECT_TRUE(host->progress(text, 0));
    EXPECT_EQ(visibleProgress(), nullptr);
    EXPECT_FALSE(host->progressEnded());
}

// F11 or Escape in full-screen view take the program's way out (the first step of a tap), and
// post no tap; outside it Escape does nothing and F11 asks for full-screen view again.
TEST_F(QtHostAlone, InFullScreenF11AndEscapeLeaveItWithoutATap) {
    static std::vector<HWND> leftFrom;
    leftFrom.clear();
    setLeaveFullScreenProc([](HWND w) {
        leftFrom.push_back(w);
        SHFullScreen(w, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON);
    });
    host->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host->window()));
    for (Qt::Key key : {Qt::Key_F11, Qt::Key_Escape}) {
        SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
        QTRY_VERIFY(host->window()->isFullScreen());
        QTest::keyClick(host->window(), key);
        QTRY_VERIFY(!host->window()->isFullScreen());
    }
    EXPECT_EQ(leftFrom, std::vector<HWND>({window, window}));
    QTest::keyClick(host->window(), Qt::Key_Escape);
    QTest::keyClick(host->window(), Qt::Key_F11);
    MSG msg = nextMessage();  // the first message since: no tap came before it
    EXPECT_EQ(msg.message, WM_COMMAND);
    EXPECT_EQ(msg.wParam, ID_FULL_SCREEN);
    EXPECT_EQ(leftFrom.size(), 2u);
    setLeaveFullScreenProc(nullptr);
}

// Resized, the window shows the surface at the largest whole scale that fits, centred on black,
// and presses map back through that scale.
TEST_F(QtHostAlone, AtThreeTimesTheFrameAPressAtThreeTimesAPointIsATapThere) {
    struct Case {
        QSize window;
        QPoint offset;
    } cases[] = {{{720, 960}, {0, 0}}, {{800, 1000}, {40, 20}}, {{1000, 960}, {140, 0}}};
    for (const Case& c : cases) {
        host->window()->resize(c.window);
        QTRY_COMPARE(host->surfaceView()->size(), c.window);
        EXPECT_EQ(host->surfaceView()->surfaceArea(), QRect(c.offset, QSize(720, 960)));
        if (c.offset.x() > 0) {
            QImage shown = host->surfaceView()->grab().toImage();
            EXPECT_EQ(shown.pixel(c.offset.x() - 1, c.offset.y()) & 0xFFFFFF, 0u);  // black beside it
        }
        for (QPoint p : {QPoint(0, 0), QPoint(37, 101), QPoint(239, 319)}) {
            for (int within : {1, 2}) {  // QTest reads (0, 0) as "the middle"
                QPoint at = c.offset + p * 3 + QPoint(within, within);
                QTest::mousePress(host->surfaceView(), Qt::LeftButton, Qt::NoModifier, at);
                QTest::mouseRelease(host->surfaceView(), Qt::LeftButton, Qt::NoModifier, at);
                MSG down = nextMessage(), up = nextMessage();
                EXPECT_EQ(down.message, WM_LBUTTONDOWN);
                EXPECT_EQ(up.message, WM_LBUTTONUP);
                EXPECT_EQ(LOWORD(down.lParam), p.x()) << c.window.width();
                EXPECT_EQ(HIWORD(down.lParam), p.y()) << c.window.width();
            }
        }
    }
}

}  // namespace

namespace {

// A real press or release (through the window system, as a user's) at a point of the picture.
void pressOnPicture(QtHost& host, QEvent::Type type, QPoint client) {
    QPoint inWindow = host.surfaceView()->mapTo(host.window(), host.surfaceView()->toWidget(client) + QPoint(1, 1));
    if (type == QEvent::MouseButtonPress) QTest::mousePress(host.window()->windowHandle(), Qt::LeftButton, {}, inWindow);
    else QTest::mouseRelease(host.window()->windowHandle(), Qt::LeftButton, {}, inWindow);
}

bool closeDialog() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) return false;
    QTest::keyClick(dialog, Qt::Key_Escape);
    return true;
}

QMenu* openPopup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Counts the mouse releases a widget is given.
class ReleaseCounter : public QObject {
public:
    int releases = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) ++releases;
        return false;
    }
};

// Twichy is waiting for a tap on the opened picture.
std::vector<Step> startTwichy(FastQtHost& host, const PictureBuffer& picture) {
    return {[&host, &picture] {
                installPicture(picture);
                return postCommand(host, ID_TWICHY);
            },
            [] { return closeDialog(); },
            [] { return pinchMode == 1 && QApplication::activeModalWidget() == nullptr; }};
}

// The Apply menu opens at (120, 160), so the tap that opens it can lie over "&Apply": its release
// must not choose it. A second click on the item does.
TEST(QtProgram, ATapThatOpensAPopupNeverChoosesByItsOwnRelease) {
    PictureBuffer picture = patternPicture();
    const QPoint tap(125, 168);
    FastQtHost host;
    bool tapOverApply = false, openAfterRelease = false, modeKeptAfterRelease = false;
    QPoint menuAt;
    ReleaseCounter menuReleases;
    std::vector<Step> steps = startTwichy(host, picture);
    steps.insert(steps.end(), {
        [&] {
            pressOnPicture(host, QEvent::MouseButtonPress, tap);
            return true;
        },
        [&] {
            QMenu* popup = openPopup();
            if (popup == nullptr) return false;
            menuAt = popup->geometry().topLeft();
            QPoint pressedAt = host.surfaceView()->mapToGlobal(host.surfaceView()->toWidget(tap) + QPoint(1, 1));
            QAction* under = popup->actionAt(popup->mapFromGlobal(pressedAt));
            tapOverApply = under != nullptr && under->data().toUInt() == ID_APPLY;
            popup->installEventFilter(&menuReleases);
            // The stylus slides a little over the item while it is down, as a real tap may.
            QPoint slid = host.surfaceView()->mapTo(host.window(), host.surfaceView()->toWidget(tap + QPoint(3, 1)));
            QTest::mouseMove(host.window()->windowHandle(), slid);
            pressOnPicture(host, QEvent::MouseButtonRelease, tap);
            return true;
        },
        [&] {
            openAfterRelease = openPopup() != nullptr && menuReleases.releases == 1;
            modeKeptAfterRelease = pinchMode == 1;
            QMenu* popup = openPopup();
            if (popup == nullptr) return true;
            QAction* apply = popup->actions().value(0);
            QPoint item = popup->actionGeometry(apply).center();
            QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, {}, item);
            return true;
        },
        [&] { return pinchMode == 0 && openPopup() == nullptr; },
    });
    EXPECT_EQ(runWithSteps(host, steps), 0);
    EXPECT_EQ(menuAt, host.surfaceView()->mapToGlobal(QPoint(240, 320)));
    EXPECT_TRUE(tapOverApply);
    EXPECT_TRUE(openAfterRelease);
    EXPECT_TRUE(modeKeptAfterRelease);
    EXPECT_EQ(lastTap.x, tap.x());
    EXPECT_EQ(lastTap.y, tap.y());
    EXPECT_EQ(pinchMode, 0);  // Apply ran, from the second click
}

// A quick click: its release is queued before the program has opened the menu. It still belongs
// to the menu's tap, so dismissing the menu leaves no second menu to dismiss.
TEST(QtProgram, AQuickClickOpensOneMenu) {
    PictureBuffer picture = patternPicture();
    FastQtHost host;
    int menusSeen = 0;
    bool secondMenu = true;
    std::vector<Step> steps = startTwichy(host, picture);
    steps.insert(steps.end(), {
        [&] {
            pressOnPicture(host, QEvent::MouseButtonPress, QPoint(60, 70));
            pressOnPicture(host, QEvent::MouseButtonRelease, QPoint(60, 70));
            return true;
        },
        [&] {
            QMenu* popup = openPopup();
            if (popup == nullptr) return false;
            ++menusSeen;
            QTest::keyClick(popup, Qt::Key_Escape);
            return true;
        },
        [&] {
            secondMenu = openPopup() != nullptr;
            if (secondMenu) QTest::keyClick(openPopup(), Qt::Key_Escape);
            return true;
        },
    });
    EXPECT_EQ(runWithSteps(host, steps), 0);
    EXPECT_EQ(menusSeen, 1);
    EXPECT_FALSE(secondMenu);
    EXPECT_EQ(lastTap.x, 60);
    EXPECT_EQ(pinchMode, 1);
}

// In full-screen view the picture fills the screen on black; the first tap leaves the view and
// opens Twichy's menu for that same tap, at its place in the restored window.
TEST(QtProgram, TheFirstTapInFullScreenLeavesItAndActsOnTheSameTap) {
    PictureBuffer picture = patternPicture();
    FastQtHost host;
    bool wasFullScreen = false, menuBarHidden = false, pictureOnBlack = false;
    bool leftBeforeMenu = false, menuBarBack = false;
    QPoint menuAt;
    std::vector<Step> steps = startTwichy(host, picture);
    steps.insert(steps.end(), {
        [&] { return postCommand(host, ID_FULL_SCREEN); },
        [&] {
            if (!host.window()->isFullScreen() || fullScreenOn != 1) return false;
            wasFullScreen = true;
            menuBarHidden = !host.menuBarWidget()->isVisible();
            QImage shown = host.surfaceView()->grab().toImage();
            QRect area = host.surfaceView()->surfaceArea();
            QPoint middle = host.surfaceView()->toClient(area.center());
            const uint8_t* p = pixelAt(picture, middle.x(), middle.y());
            pictureOnBlack = (shown.pixel(area.center()) & 0xFFFFFF) == (qRgb(p[2], p[1], p[0]) & 0xFFFFFF) &&
                             (area.left() == 0 || (shown.pixel(0, 0) & 0xFFFFFF) == 0);
            pressOnPicture(host, QEvent::MouseButtonPress, QPoint(50, 60));
            return true;
        },
        [&] {
            QMenu* popup = openPopup();
            if (popup == nullptr) return false;
            leftBeforeMenu = !host.window()->isFullScreen() && fullScreenOn == 0;
            menuBarBack = host.menuBarWidget()->isVisible();
            menuAt = popup->geometry().topLeft();
            pressOnPicture(host, QEvent::MouseButtonRelease, QPoint(50, 60));
            QTest::keyClick(popup, Qt::Key_Escape);
            return true;
        },
        [&] { return openPopup() == nullptr; },
    });
    EXPECT_EQ(runWithSteps(host, steps), 0);
    EXPECT_TRUE(wasFullScreen);
    EXPECT_TRUE(menuBarHidden);
    EXPECT_TRUE(pictureOnBlack);
    EXPECT_TRUE(leftBeforeMenu);
    EXPECT_TRUE(menuBarBack);
    EXPECT_EQ(lastTap.x, 50);
    EXPECT_EQ(lastTap.y, 60);
    EXPECT_EQ(menuAt, host.surfaceView()->mapToGlobal(QPoint(240, 320)));
    EXPECT_EQ(pinchMode, 1);  // dismissed: the mode stays
}

}  // namespace

// ---- One running copy: a second start hands its photo over; a photo named at start shows at once --

namespace {

// A socket file as a copy that ended without removing it leaves behind: nobody listens on it.
void leaveStaleSocket(const QString& path) {
    QFile::remove(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// Starts the program on Qt's minimal platform, which writes every frame a window of the program
// shows into the working folder as output*.png: no file there means no window was shown.
void startWatched(QProcess& program, const QString& folder, const QStringList& arguments,
                  const std::function<void(QProcessEnvironment&)>& changeEnvironment = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (changeEnvironment) changeEnvironment(environment);
    environment.insert("QT_QPA_PLATFORM", "minimal");
    environment.insert("QT_DEBUG_BACKINGSTORE", "1");
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(folder);
    program.start(ZENVARI_PROGRAM, arguments);
}

// The frames a watched program showed, each cut down to its 240 x 320 surface (shown at scale
// 1 on the minimal platform's screen, centred across the window above the menu bar). Frames
// still being written are left out.
std::vector<std::vector<uint8_t>> framesShown(const QString& folder) {
    std::vector<std::vector<uint8_t>> frames;
    for (const QString& name : QDir(folder).entryList({"output*.png"}, QDir::Files, QDir::Name)) {
        QImage frame(QDir(folder).filePath(name));
        if (frame.isNull() || frame.width() < FRAME_WIDTH || frame.height() < FRAME_HEIGHT) continue;
        int left = (frame.width() - FRAME_WIDTH) / 2;
        std::vector<uint8_t> surface(FRAME_BYTES);
        for (int y = 0; y < FRAME_HEIGHT; ++y)
            for (int x = 0; x < FRAME_WIDTH; ++x) {
                QRgb c = frame.pixel(left + x, y);
                uint8_t* p = surface.data() + y * FRAME_ROW_BYTES + 3 * x;
                p[0] = uint8_t(qBlue(c)), p[1] = uint8_t(qGreen(c)), p[2] = uint8_t(qRed(c));
            }
        frames.push_back(std::move(surface));
    }
    return frames;
}

bool isPicture(const std::vector<uint8_t>& surface, const PictureBuffer& picture) {
    return std::equal(picture.bytes, picture.bytes + FRAME_BYTES, surface.begin());
}

// With the program running (here, in this process), `zenvari` and `zenvari PHOTO` end with 16
// without showing a window. The first brings the running copy to the front; the second, made
// while the running copy shows a dialog, opens its photo once the dialog has closed. The running
// copy replaced a socket file left behind at its start.
TEST(QtInstances, ASecondStartHandsItsPhotoToTheRunningCopyAndEnds) {
    QTemporaryDir folder, secondFolder;
    PictureBuffer photo = patternPicture();
    writeBmp(folder.filePath("photo.bmp"), photo);
    // Named relative to the second start's own folder, which is not the running copy's.
    QString photoName = QDir(secondFolder.path()).relativeFilePath(folder.filePath("photo.bmp"));
    leaveStaleSocket(handOverSocketPath());
    FastQtHost host;
    QWidget other;  // another window, in front of the program's
    QProcess raising, handing;
    bool listening = false, openedInsideDialog = true;
    int runCode = runWithSteps(host, {
        [&] { return listening = host.listensForHandOver(); },
        [&] {
            other.show();
            other.activateWindow();
            if (!QTest::qWaitForWindowActive(&other)) return false;
            startWatched(raising, secondFolder.path(), {});
            return true;
        },
        [&] { return raising.state() == QProcess::NotRunning && QApplication::activeWindow() == host.window(); },
        [&] { return postCommand(host, ID_ABOUT); },
        [&] {
            if (QApplication::activeModalWidget() == nullptr) return false;
            startWatched(handing, secondFolder.path(), {photoName});
            return true;
        },
        [&] { return handing.state() == QProcess::NotRunning; },
        [&] {
            openedInsideDialog = pictureLoaded == 1;
            return closeDialog();
        },
        [&] { return pictureLoaded == 1 && surfaceIs(photo); },
    });
    EXPECT_EQ(runCode, 0);
    EXPECT_TRUE(listening);
    for (QProcess* second : {&raising, &handing}) {
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 16);
    }
    EXPECT_TRUE(framesShown(secondFolder.path()).empty());
    EXPECT_FALSE(openedInsideDialog);
    EXPECT_TRUE(surfaceIs(photo));
}

// With no copy running, a socket file left behind is ignored: `zenvari PHOTO` starts, and its
// window shows the photo with no start screen before it.
TEST(QtInstances, WithNoCopyRunningAPhotoNamedAtStartShowsAtOnce) {
    resetProgram();  // this process's own runs leave no instance lock behind
    QTemporaryDir folder;
    PictureBuffer photo = patternPicture();
    writeBmp(folder.filePath("photo.bmp"), photo);
    leaveStaleSocket(handOverSocketPath());
    QProcess program;
    startWatched(program, folder.path(), {folder.filePath("photo.bmp")});
    ASSERT_TRUE(program.waitForStarted());
    auto photoShown = [&] {
        std::vector<std::vector<uint8_t>> frames = framesShown(folder.path());
        return std::any_of(frames.begin(), frames.end(), [&](const auto& f) { return isPicture(f, photo); });
    };
    EXPECT_TRUE(QTest::qWaitFor(photoShown, 30000));
    program.kill();
    program.waitForFinished();
    std::vector<std::vector<uint8_t>> frames = framesShown(folder.path());
    int startScreens = 0;
    for (const std::vector<uint8_t>& frame : frames)
        for (UINT id : {IDB_START_FIRST, IDB_START_SECOND, IDB_START_THIRD, IDB_IDLE_BACKGROUND})
            startScreens += showsStartScreen(frame.data(), id);
    EXPECT_FALSE(frames.empty());
    EXPECT_EQ(startScreens, 0);
}

// The running copy as it starts: it holds the instance lock, but nobody listens yet. A start
// meanwhile does not give up: it waits for the socket and hands its photo over, and ends with 16
// without a window.
TEST(QtInstances, AStartThatFindsTheLockHeldButNoSocketWaitsAndHandsItsPhotoOver) {
    resetProgram();  // this process's own runs leave no instance lock behind
    QTemporaryDir folder;
    writeBmp(folder.filePath("photo.bmp"), patternPicture());
    std::string lock = std::string(qgetenv("XDG_RUNTIME_DIR").constData()) + "/zenvari-ZenVari.lock";
    int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    QProcess handing;
    startWatched(handing, folder.path(), {"photo.bmp"});
    ASSERT_TRUE(handing.waitForStarted());
    QTest::qWait(500);  // the start finds the lock held and no socket
    std::vector<QByteArray> photos;
    HandOverListener listener([&](const QByteArray& photo) { photos.push_back(photo); });
    ASSERT_TRUE(listener.listen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return handing.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(handing.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(handing.exitCode(), 16);
    EXPECT_TRUE(framesShown(folder.path()).empty());
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(photos[0], QFile::encodeName(folder.filePath("photo.bmp")));
    ::close(held);
}

PictureBuffer invertedPatternPicture() {
    PictureBuffer picture = patternPicture();
    for (uint8_t& byte : picture.bytes) byte = uint8_t(~byte);
    return picture;
}

bool anyFrameIs(const QString& folder, const PictureBuffer& picture) {
    std::vector<std::vector<uint8_t>> frames = framesShown(folder);
    return std::any_of(frames.begin(), frames.end(), [&](const auto& frame) { return isPicture(frame, picture); });
}

// `zenvari a.bmp & zenvari b.bmp`: one of the two ends with 16 without a window, and the other's
// one window shows both photos. Started together a few times, so that the second start falls
// into the first one's start-up.
TEST(QtInstances, TwoStartsAtOnceBothEndWithTheirPhotosInOneWindow) {
    QTemporaryDir photos;
    PictureBuffer first = patternPicture(), second = invertedPatternPicture();
    writeBmp(photos.filePath("first.bmp"), first);
    writeBmp(photos.filePath("second.bmp"), second);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir runtime, firstFolder, secondFolder;  // a runtime folder for the pair alone
        auto sameRuntime = [&](QProcessEnvironment& environment) { environment.insert("XDG_RUNTIME_DIR", runtime.path()); };
        QProcess a, b;
        startWatched(a, firstFolder.path(), {photos.filePath("first.bmp")}, sameRuntime);
        startWatched(b, secondFolder.path(), {photos.filePath("second.bmp")}, sameRuntime);
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; }, 30000));
        bool aEnded = a.state() == QProcess::NotRunning;
        QProcess& ended = aEnded ? a : b;
        QProcess& running = aEnded ? b : a;
        const QString& endedFolder = aEnded ? firstFolder.path() : secondFolder.path();
        const QString& runningFolder = aEnded ? secondFolder.path() : firstFolder.path();
        EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ended.exitCode(), 16);
        EXPECT_TRUE(QTest::qWaitFor([&] { return anyFrameIs(runningFolder, first) && anyFrameIs(runningFolder, second); }, 30000));
        EXPECT_EQ(running.state(), QProcess::Running);
        EXPECT_TRUE(framesShown(endedFolder).empty());
        running.kill();
        running.waitForFinished();
    }
}

// Without XDG_RUNTIME_DIR, another user's open $TMPDIR/zenvari-UID, where that user holds the lock
// and listens, is never used: the photo is not handed to them, and the program shows it itself.
TEST(QtInstances, AnotherUsersOpenFallbackRuntimeFolderIsNeverUsed) {
    QTemporaryDir temporary, folder;
    PictureBuffer photo = patternPicture();
    writeBmp(folder.filePath("photo.bmp"), photo);
    QString taken = temporary.filePath(QString("zenvari-%1").arg(::getuid()));
    ASSERT_EQ(::mkdir(QFile::encodeName(taken).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), 12345, 12345), 0) << "the tests run as root";
    ASSERT_EQ(::chmod(QFile::encodeName(taken).constData(), 0777), 0);
    QLocalServer thief;
    int connections = 0;
    QObject::connect(&thief, &QLocalServer::newConnection, [&] { ++connections; });
    ASSERT_TRUE(thief.listen(taken + "/zenvari.socket"));
    int held = ::open(QFile::encodeName(taken + "/zenvari-ZenVari.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    QProcess program;
    startWatched(program, folder.path(), {folder.filePath("photo.bmp")}, [&](QProcessEnvironment& environment) {
        environment.remove("XDG_RUNTIME_DIR");
        environment.insert("TMPDIR", temporary.path());
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return anyFrameIs(folder.path(), photo); }, 30000));
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(connections, 0);
    EXPECT_FALSE(thief.hasPendingConnections());
    program.kill();
    program.waitForFinished();
    ::close(held);
}

QByteArray lengthThenName(quint32 length, const QByteArray& name) {
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char(length >> shift);
    return bytes + name;
}

// What the listener does with each kind of connection: a whole message (in one piece or byte by
// byte) is answered and its name passed on once; a connection that sends nothing or too little
// is closed once its time is up; a name over the limit is refused at once, with no answer.
TEST(HandOver, TheListenerTakesWholeMessagesWithinItsLimitsAndClosesTheRest) {
    constexpr int SHORT_MS = 200, LONG_MS = 600000;  // LONG_MS: only a refusal can close it
    QByteArray atLimit = "/" + QByteArray(HAND_OVER_NAME_LIMIT - 1, 'a');
    const struct {
        const char* name;
        QByteArray sent;
        int pieceBytes;  // 0: all at once
        int timeLimitMs;
        bool taken;
        QByteArray photo;
    } cases[] = {
        {"a name byte by byte", lengthThenName(10, "/tmp/a.bmp"), 1, LONG_MS, true, "/tmp/a.bmp"},
        {"no name: come to the front", lengthThenName(0, ""), 0, LONG_MS, true, ""},
        {"a name at the limit", lengthThenName(quint32(atLimit.size()), atLimit), 0, LONG_MS, true, atLimit},
        {"nothing", "", 0, SHORT_MS, false, {}},
        {"half the length", lengthThenName(10, "").left(2), 0, SHORT_MS, false, {}},
        {"part of the name", lengthThenName(10, "/tmp"), 0, SHORT_MS, false, {}},
        {"a name one byte over the limit", lengthThenName(quint32(atLimit.size() + 1), atLimit + "a"), 0, LONG_MS, false, {}},
        {"a length of four gigabytes", lengthThenName(0xFFFFFFFF, "/tmp/a.bmp"), 0, LONG_MS, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QByteArray> photos;
        HandOverListener listener([&](const QByteArray& photo) { photos.push_back(photo); }, c.timeLimitMs);
        ASSERT_TRUE(listener.listen());
        QLocalSocket client;
        client.connectToServer(handOverSocketPath());
        ASSERT_TRUE(client.waitForConnected(30000));
        int piece = c.pieceBytes > 0 ? c.pieceBytes : int(c.sent.size());
        for (qsizetype at = 0; at < c.sent.size(); at += piece) {
            client.write(c.sent.mid(at, piece));
            client.flush();
            QTest::qWait(1);  // the listener reads what has come so far
        }
        QByteArray answer;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            answer += client.readAll();
            return client.state() == QLocalSocket::UnconnectedState;
        }, 30000));
        answer += client.readAll();
        EXPECT_EQ(answer, c.taken ? QByteArray(1, 1) : QByteArray());
        if (c.taken) {
            ASSERT_EQ(photos.size(), 1u);
            EXPECT_EQ(photos[0], c.photo);
        } else {
            EXPECT_TRUE(photos.empty());
        }
    }
}

// A second start given a name too long for any file does not send it: the running copy only
// comes to the front.
TEST(HandOver, ANameTooLongToHandOverOnlyBringsTheRunningCopyToTheFront) {
    std::vector<QByteArray> photos;
    HandOverListener listener([&](const QByteArray& photo) { photos.push_back(photo); });
    ASSERT_TRUE(listener.listen());
    std::future<HandOver> handing = std::async(std::launch::async, [] { return handToRunningCopy("/" + QByteArray(HAND_OVER_NAME_LIMIT, 'a')); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return handing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
    EXPECT_EQ(handing.get(), HandOver::Taken);
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_TRUE(photos[0].isEmpty());
}

}  // namespace

// ---- The menus by keyboard ------------------------------------------------------------------------

namespace {

// F10 and Alt with a menu's letter open that menu; Escape closes it. F10, then Left twice (round
// to Help, back to Zenvari), Down and Up, then Enter chooses Negative as a click would.
TEST(QtProgram, TheMenusOpenAndChooseByKeyboard) {
    QTemporaryDir folder;
    PictureBuffer photo = patternPicture();
    writeBmp(folder.filePath("photo.bmp"), photo);
    FastQtHost host;
    // The key goes in from the event loop: the menu it opens runs modally until closed.
    auto press = [&host](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTimer::singleShot(0, host.window(), [&host, key, modifiers] { QTest::keyClick(host.window(), key, modifiers); });
        return true;
    };
    auto menuOpen = [&host](int index) {
        QMenu* popup = openPopup();
        return popup != nullptr && popup->isVisible() && popup == host.menuBarButtons()[size_t(index)]->menu();
    };
    std::vector<Step> steps = {[&] {
        host.window()->activateWindow();
        return QTest::qWaitForWindowActive(host.window());
    }};
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int menu;
    } cases[] = {{Qt::Key_F10, Qt::NoModifier, 0}, {Qt::Key_F, Qt::AltModifier, 0},
                 {Qt::Key_Z, Qt::AltModifier, 1}, {Qt::Key_H, Qt::AltModifier, 2}};
    std::vector<int> opened;
    for (const Case& c : cases) {
        steps.push_back([&, c] { return press(c.key, c.modifiers); });
        steps.push_back([&, c] {
            if (!menuOpen(c.menu)) return false;
            opened.push_back(c.menu);
            QTest::keyClick(openPopup(), Qt::Key_Escape);
            return true;
        });
        // Keys go to the active window; the offscreen platform does not always give the keyboard
        // back to it when a menu closes, as a window manager would.
        steps.push_back([&] {
            if (openPopup() != nullptr) return false;
            host.window()->activateWindow();
            return QApplication::activeWindow() == host.window();
        });
    }
    QString marked;
    auto then = [&](int menu, Qt::Key key) {
        return [&, menu, key] {
            if (!menuOpen(menu)) return false;
            if (menu == 1 && key == Qt::Key_Down) marked = openPopup()->activeAction()->text();
            QTest::keyClick(openPopup(), key);
            return true;
        };
    };
    // The keys the menus show still work beside them: Ctrl+O opens the Open dialog.
    bool openByKey = false;
    steps.insert(steps.end(), {[&] { return press(Qt::Key_F10); }, then(0, Qt::Key_Left), then(2, Qt::Key_Left),
                               then(1, Qt::Key_Down), then(1, Qt::Key_Up), then(1, Qt::Key_Return),
                               [&] { return openPopup() == nullptr && surfaceIs(invertedPicture(photo)); },
                               [&] { return press(Qt::Key_O, Qt::ControlModifier); },
                               [&] {
                                   auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                                   if (dialog == nullptr) return false;
                                   openByKey = true;
                                   dialog->reject();
                                   return true;
                               }});
    EXPECT_EQ(runWithSteps(host, steps, wideName(folder.filePath("photo.bmp")).c_str()), 0);
    EXPECT_EQ(opened, std::vector<int>({0, 0, 1, 2}));
    EXPECT_EQ(marked, "&Negative");  // opened by key, the menu marks its first item
    EXPECT_TRUE(surfaceIs(invertedPicture(photo)));
    EXPECT_TRUE(openByKey);
}

}  // namespace

// ---- Captions ------------------------------------------------------------------------------------

namespace {

// Every message box and dialog of the program is wide enough for its caption in a title bar:
// the caption in the window font made bold, beside room for a title bar's icon and three buttons.
TEST_F(QtHostAlone, MessageBoxesAndDialogsAreWideEnoughForTheirCaptions) {
    constexpr int TITLE_BAR_BUTTONS = 4 * 28;
    struct Seen {
        QString caption;
        int width;
    };
    std::vector<Seen> seen;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        seen.push_back({modal->windowTitle(), modal->width()});
        modal->close();
    });
    watcher.start();
    host->messageBox(L"Couldn't open file", L"ZenVari", MB_OK);
    host->messageBox(L"Low Memory", L"", MB_OK);
    for (const WCHAR* name : {L"ABOUT", L"HELP_ZENVA", L"PINCH_DLG", L"FACETOY_DLG"})
        host->dialog(*static_cast<const DialogTemplate*>(
            LoadResource(&programResources, FindResourceW(&programResources, name, RT_DIALOG))));
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    QFontMetrics metrics(titleFont);
    QStringList captions;
    for (const Seen& s : seen) {
        captions << s.caption;
        EXPECT_GE(s.width, metrics.horizontalAdvance(s.caption) + TITLE_BAR_BUTTONS) << s.caption.toStdString();
    }
    EXPECT_EQ(captions, QStringList({"ZenVari", "", "About Us", "Zenvari Help", "Twichy Help", "Facetoy Help"}));
}

}  // namespace
