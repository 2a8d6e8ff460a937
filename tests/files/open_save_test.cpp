// The Open and Save commands, run headless as a user would meet them.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include "core/commands.h"
#include "core/state.h"
#include "files/file_failure.h"
#include "files/fit_to_frame.h"
#include "files/open_save.h"
#include "platform/replace_file.h"
#include "platform/test_hooks.h"
#include "resources/resources.h"
#include "tests/files/files_fixtures.h"
#include "tests/support/program.h"

namespace {

// The File menu's commands, run the way the command table runs them.
void open() { onOpenCommand(mainWindow, ID_OPEN, 0, 0); }
void save() { onSaveCommand(mainWindow, ID_SAVE, 0, 0); }

// What a moment of the run looked like.
struct Snapshot {
    int loaded;
    std::vector<uint8_t> shown, source, result, screen;
    std::wstring effectsMenu, fileMenu;
    unsigned zoomLevel, turnState;
};

std::vector<uint8_t> bytesOf(const PictureBuffer* picture) {
    return picture ? std::vector<uint8_t>(picture->bytes, picture->bytes + FRAME_BYTES) : std::vector<uint8_t>{};
}

// What the user sees once any pending paint is done, and the state behind it.
Snapshot snapshot(const ScriptedHost& host) {
    UpdateWindow(mainWindow);
    const uint8_t* screen = surfacePixels();
    return {pictureLoaded,
            bytesOf(shownPicture),
            bytesOf(sourcePicture),
            bytesOf(resultPicture),
            std::vector<uint8_t>(screen, screen + FRAME_BYTES),
            describeMenu(*host.menuBar.buttons[1].dropDown),
            describeMenu(*host.menuBar.buttons[0].dropDown),
            zoomLevel,
            turnState};
}

// Names the first part that differs, or returns "" when none does.
std::string snapshotDifference(const Snapshot& a, const Snapshot& b) {
    if (a.loaded != b.loaded) return "pictureLoaded";
    if (a.shown != b.shown || a.source != b.source || a.result != b.result) return "picture buffers";
    if (a.screen != b.screen) {
        size_t i = 0;
        while (a.screen[i] == b.screen[i]) ++i;
        return "screen at row " + std::to_string(i / FRAME_ROW_BYTES) + " column " + std::to_string(i % FRAME_ROW_BYTES / 3);
    }
    if (a.effectsMenu != b.effectsMenu || a.fileMenu != b.fileMenu) return "menus";
    if (a.zoomLevel != b.zoomLevel || a.turnState != b.turnState) return "view";
    return "";
}

std::vector<std::wstring> messages(const ScriptedHost& host) {
    std::vector<std::wstring> shown;
    for (const Recorded& box : host.eventsOf(Recorded::MessageBox)) shown.push_back(box.text + L" / " + box.caption);
    return shown;
}


// Every symbolic link under `folder` and where it leads.
std::map<std::string, std::string> linksIn(const std::string& folder) {
    std::map<std::string, std::string> links;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_symlink()) links[entry.path()] = std::filesystem::read_symlink(entry.path());
    return links;
}


}  // namespace

using OpenCommand = FilesTest;
using SaveCommand = FilesTest;

// The reader follows the file's content: a JPEG in a folder with a '.' in its name, named .Jpg
// or .jpeg, and a BMP named .jpg all open.
TEST_F(OpenCommand, OpensByContentShowsThePictureAndEnablesTheMenus) {
    std::filesystem::create_directory(path("holiday.2024"));
    Block jpegPicture = gradientBlock(500, 400);
    std::vector<uint8_t> jpeg = jpegOf(jpegPicture, {.quality = 90});
    writeFileBytes(path("holiday.2024/photo.Jpg"), jpeg);
    writeFileBytes(path("holiday.2024/photo.jpeg"), jpeg);
    Block bmpPicture = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 5);
    writeFileBytes(path("really-a-bitmap.jpg"), bmpFileOf(bmpPicture));
    PictureBuffer expectedJpeg = referenceResample(decodeJpegPlain(jpeg));

    ScriptedHost host;
    Snapshot before{}, afterJpg{}, afterJpeg{}, afterBmp{};
    host.then([&] { before = snapshot(host); })
        .then(open).chooseFile(wide(path("holiday.2024/photo.Jpg")))
        .then([&] { afterJpg = snapshot(host); })
        .then(open).chooseFile(wide(path("holiday.2024/photo.jpeg")))
        .then([&] { afterJpeg = snapshot(host); })
        .then(open).chooseFile(wide(path("really-a-bitmap.jpg")))
        .then([&] { afterBmp = snapshot(host); });
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_TRUE(messages(host).empty());

    EXPECT_EQ(before.loaded, 0);
    EXPECT_NE(before.effectsMenu.find(L"~"), std::wstring::npos);
    EXPECT_NE(before.fileMenu.find(L"~Save"), std::wstring::npos);
    for (const Snapshot* s : {&afterJpg, &afterJpeg}) {
        EXPECT_EQ(s->loaded, 1);
        EXPECT_EQ(s->shown, std::vector<uint8_t>(expectedJpeg.bytes, expectedJpeg.bytes + FRAME_BYTES));
        EXPECT_EQ(s->screen, s->shown);  // painted as it is
        EXPECT_EQ(s->effectsMenu.find(L"~"), std::wstring::npos) << s->effectsMenu;
        EXPECT_EQ(s->fileMenu.find(L"~Save"), std::wstring::npos) << s->fileMenu;
    }
    EXPECT_EQ(afterBmp.shown, bmpPicture.bytes);
    EXPECT_EQ(afterBmp.source, bmpPicture.bytes);
    EXPECT_EQ(afterBmp.result, bmpPicture.bytes);

    // The dialog offers all pictures first, then each format with its usual extensions;
    // the wait cursor is shown while loading, then removed.
    std::vector<Recorded> dialogs = host.eventsOf(Recorded::FileDialog);
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0].text, L"All pictures|*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.webp;*.bmp;*.dib;*.heic;*.heif;*.avif;"
                               L"*.tif;*.tiff;*.gif|JPEG (*.jpg)|*.jpg;*.jpeg;*.jpe;*.jfif|PNG (*.png)|*.png|"
                               L"WebP (*.webp)|*.webp|BMP (*.bmp)|*.bmp;*.dib|HEIC and AVIF (*.heic)|*.heic;*.heif;*.avif|"
                               L"TIFF (*.tif)|*.tif;*.tiff|GIF (*.gif)|*.gif");
    EXPECT_EQ(dialogs[0].caption, L"");  // Open suggests no name
    std::vector<Recorded> cursors = host.eventsOf(Recorded::Cursor);
    ASSERT_GE(cursors.size(), 2u);
    EXPECT_EQ(cursors[cursors.size() - 2].value, UINT(CursorShape::Wait));
    EXPECT_EQ(cursors.back().value, UINT(CursorShape::None));
}

// Open judges and reads the chosen file through one opening of its name, whether it is a
// picture or not.
TEST_F(OpenCommand, OpensTheChosenNameOnce) {
    writeFileBytes(path("good.jpg"), jpegOf(gradientBlock(300, 400), {.quality = 90}));
    writeFileBytes(path("notes.bmp"), {'h', 'e', 'l', 'l', 'o'});
    ScriptedHost host;
    std::vector<int> opened;
    auto count = [&] { opened.push_back(fileNamesOpened()); };
    host.then(count)
        .then(open).chooseFile(wide(path("good.jpg")))
        .then(count)
        .then(open).chooseFile(wide(path("notes.bmp"))).answerMessageBox()
        .then(count);
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_EQ(messages(host), std::vector<std::wstring>{L"Couldn't open file / ZenVari"});
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[1] - opened[0], 1);
    EXPECT_EQ(opened[2] - opened[1], 1);
}

// No file a user can pick ends the program or changes what was there: before the first
// picture, and with a picture turned and zoomed on screen.
TEST_F(OpenCommand, AFileThatCannotBeReadChangesNothing) {
    std::vector<uint8_t> good = jpegOf(gradientBlock(300, 400), {.quality = 90});
    std::vector<uint8_t> corrupt(good.begin(), good.begin() + 200);
    corrupt.resize(3000, 0x55);
    std::vector<uint8_t> huge = good;
    for (size_t i = 2; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xFF, huge[i + 6] = 0x00, huge[i + 7] = 0xFF, huge[i + 8] = 0x00;
            break;
        }
    }
    std::vector<uint8_t> runLength = bmpFileOf(gradientBlock(8, 8));
    runLength[30] = 1;
    writeFileBytes(path("good.jpg"), good);
    writeFileBytes(path("empty.jpg"), {});
    writeFileBytes(path("corrupt.jpg"), corrupt);
    writeFileBytes(path("huge.jpg"), huge);
    writeFileBytes(path("notes.bmp"), {'h', 'e', 'l', 'l', 'o'});
    writeFileBytes(path("packed.bmp"), runLength);
    const char* bad[] = {"empty.jpg", "corrupt.jpg", "huge.jpg", "notes.bmp", "packed.bmp", "missing.jpg"};

    ScriptedHost host;
    std::vector<std::pair<Snapshot, Snapshot>> pairs;
    Snapshot first{};
    host.then([&] {
            // The last start screen stays squeezed on screen until the first repaint.
            InvalidateRect(mainWindow, nullptr, TRUE);
            first = snapshot(host);
        })
        .then(open).chooseFile(wide(path("empty.jpg"))).answerMessageBox()
        .then([&] { pairs.push_back({first, snapshot(host)}); })
        .then(open).chooseFile(wide(path("good.jpg")))
        .command(ID_TURN_FORWARD)
        .command(ID_ZOOM_OUT);
    for (const char* name : bad) {
        auto before = std::make_shared<Snapshot>();
        host.then([&, before] { *before = snapshot(host); })
            .then(open).chooseFile(wide(path(name))).answerMessageBox()
            .then([&, before] { pairs.push_back({*before, snapshot(host)}); });
    }
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());

    std::vector<std::wstring> shown = messages(host);
    ASSERT_EQ(shown.size(), 1 + std::size(bad));
    for (const std::wstring& text : shown) EXPECT_EQ(text, L"Couldn't open file / ZenVari");
    ASSERT_EQ(pairs.size(), 1 + std::size(bad));
    EXPECT_EQ(pairs[0].second.loaded, 0);
    for (size_t k = 0; k < pairs.size(); ++k) {
        EXPECT_EQ(snapshotDifference(pairs[k].first, pairs[k].second), "") << (k == 0 ? "empty.jpg first" : bad[k - 1]);
    }
    EXPECT_NE(pairs[1].first.turnState, 0u);  // the picture was turned and zoomed out
    EXPECT_NE(pairs[1].first.zoomLevel, 0u);
}

TEST_F(OpenCommand, CancellingBeforeAPictureShowsTheIdleBackgroundAndAfterKeepsThePicture) {
    writeFileBytes(path("good.bmp"), bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 9)));
    ScriptedHost host;
    std::vector<uint8_t> beforeCancel, afterFirstCancel, withPicture, afterSecondCancel;
    int loadedAfterCancel = -1;
    host.then(open).cancelFile()
        .then([&] {
            loadedAfterCancel = pictureLoaded;
            afterFirstCancel.assign(surfacePixels(), surfacePixels() + FRAME_BYTES);
        })
        .then(open).chooseFile(wide(path("good.bmp")))
        .then([&] { withPicture.assign(surfacePixels(), surfacePixels() + FRAME_BYTES); })
        .then(open).cancelFile()
        .then([&] { afterSecondCancel.assign(surfacePixels(), surfacePixels() + FRAME_BYTES); });
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_EQ(loadedAfterCancel, 0);
    ASSERT_EQ(afterFirstCancel.size(), size_t(FRAME_BYTES));
    for (auto [x, y] : {std::pair{0, 0}, {10, 310}, {200, 20}, {239, 319}}) {
        const uint8_t* p = afterFirstCancel.data() + FRAME_ROW_BYTES * y + 3 * x;
        EXPECT_EQ(RGB(p[2], p[1], p[0]), bitmapPixel(IDB_IDLE_BACKGROUND, x, y)) << x << "," << y;
    }
    EXPECT_EQ(afterSecondCancel, withPicture);
    EXPECT_NE(withPicture, afterFirstCancel);
}

// The Save dialog's type (from 1) that writes `kind`, as the dialog numbers them.
DWORD saveTypeOf(PictureKind kind) {
    for (DWORD type = 1; const FormatRow* row = writtenFormatOfFilter(type); ++type)
        if (row->kind == kind) return type;
    ADD_FAILURE() << "no Save type writes kind " << kind;
    return 1;
}

// A name whose extension is a written format's (any letter case) is written in that format
// whatever type is selected; any other name gets the selected type's extension. The file's
// first bytes show what was written.
TEST_F(SaveCommand, ChoosesTheFormatFromTheNameAndTheSelectedType) {
    std::filesystem::create_directory(path("dir.v2"));
    writeFileBytes(path("picture.bmp"), bmpFileOf(gradientBlock(FRAME_WIDTH, FRAME_HEIGHT)));
    struct SaveCase {
        const char* typed;
        PictureKind selected;
        const char* written;
        const char* format;
    } cases[] = {
        {"a.JPG", BMP_PICTURE, "a.JPG", "JPEG"},
        {"b.jpeg", BMP_PICTURE, "b.jpeg", "JPEG"},
        {"c.Jpg", JPEG_PICTURE, "c.Jpg", "JPEG"},
        {"d.jpe", BMP_PICTURE, "d.jpe", "JPEG"},
        {"e.JFIF", BMP_PICTURE, "e.JFIF", "JPEG"},
        {"f.Bmp", JPEG_PICTURE, "f.Bmp", "BMP"},
        {"g.dib", JPEG_PICTURE, "g.dib", "BMP"},
        {"h", JPEG_PICTURE, "h.jpg", "JPEG"},
        {"i", BMP_PICTURE, "i.bmp", "BMP"},
        {"dir.v2/j", BMP_PICTURE, "dir.v2/j.bmp", "BMP"},
        {"dir.v2/k.jpg.bmp", JPEG_PICTURE, "dir.v2/k.jpg.bmp", "BMP"},
        {"l.heic", JPEG_PICTURE, "l.heic.jpg", "JPEG"},
        {"m.txt", BMP_PICTURE, "m.txt.bmp", "BMP"},
#if ZENVARI_MORE_FORMATS
        {"photo.png", JPEG_PICTURE, "photo.png", "PNG"},
        {"n.WEBP", BMP_PICTURE, "n.WEBP", "WebP"},
        {"o", PNG_PICTURE, "o.png", "PNG"},
        {"p", WEBP_PICTURE, "p.webp", "WebP"},
        {"q.gif", WEBP_PICTURE, "q.gif.webp", "WebP"},
#else
        {"photo.png", JPEG_PICTURE, "photo.png.jpg", "JPEG"},
#endif
    };
    ScriptedHost host;
    host.then(open).chooseFile(wide(path("picture.bmp")));
    for (const SaveCase& c : cases) host.then(save).chooseFile(wide(path(c.typed)), saveTypeOf(c.selected));
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_TRUE(messages(host).empty());
    for (const SaveCase& c : cases) EXPECT_EQ(writtenFormatOfFile(path(c.written)), c.format) << c.typed;
    std::vector<std::string> never = {"h", "l.heic", "m.txt"};
    if (!ZENVARI_MORE_FORMATS) never.push_back("photo.png");
    for (const std::string& name : never) EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
    // Save offers the formats written, JPEG first; nothing but the saved files is left.
    std::vector<Recorded> dialogs = host.eventsOf(Recorded::FileDialog);
    ASSERT_EQ(dialogs.size(), 1 + std::size(cases));
#if ZENVARI_MORE_FORMATS
    EXPECT_EQ(dialogs[1].text, L"JPEG (*.jpg)|*.jpg;*.jpeg;*.jpe;*.jfif|PNG (*.png)|*.png|WebP (*.webp)|*.webp|"
                               L"BMP (*.bmp)|*.bmp;*.dib");
#else
    EXPECT_EQ(dialogs[1].text, L"JPEG (*.jpg)|*.jpg;*.jpeg;*.jpe;*.jfif|BMP (*.bmp)|*.bmp;*.dib");
#endif
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// Save suggests a name that is free in every format written, in the folder last used: accepting
// it, or switching the type, never replaces a file, the opened original included.
TEST_F(SaveCommand, SuggestsANameThatIsFreeInTheFolderLastUsed) {
    std::filesystem::create_directory(path("camera"));
    std::filesystem::create_directory(path("elsewhere"));
    writeFileBytes(path("camera/wine.jpg"), bmpFileOf(gradientBlock(FRAME_WIDTH, FRAME_HEIGHT)));
    writeFileBytes(path("camera/old-zenvari.jpg"), bmpFileOf(gradientBlock(FRAME_WIDTH, FRAME_HEIGHT)));
    struct Case {
        const char* opened;
        std::vector<std::string> present;  // besides the opened picture
        const char* suggested;
    } cases[] = {
        {"camera/wine.jpg", {}, "camera/wine-zenvari.jpg"},
        {"camera/wine.jpg", {"camera/wine-zenvari.jpg"}, "camera/wine-zenvari-2.jpg"},
        {"camera/wine.jpg", {"camera/wine-zenvari.bmp"}, "camera/wine-zenvari-2.jpg"},  // another format's name
        {"camera/wine.jpg", {"camera/wine-zenvari.dib"}, "camera/wine-zenvari-2.jpg"},
#if ZENVARI_MORE_FORMATS
        {"camera/wine.jpg", {"camera/wine-zenvari.webp"}, "camera/wine-zenvari-2.jpg"},
#endif
        {"camera/wine.jpg", {"camera/wine-zenvari.jpg", "camera/wine-zenvari-2.bmp"}, "camera/wine-zenvari-3.jpg"},
        {"camera/wine.jpg", {"camera/wine-zenvari.jpg@"}, "camera/wine-zenvari-2.jpg"},  // a link to nowhere
        {"camera/old-zenvari.jpg", {}, "camera/old-zenvari-zenvari.jpg"},
    };
    for (const Case& c : cases) {
        for (const std::string& name : c.present) {
            if (name.back() == '@') std::filesystem::create_symlink("missing", path(name.substr(0, name.size() - 1)));
            else writeFileBytes(path(name), {'x'});
        }
        ScriptedHost host;
        host.then(open).chooseFile(wide(path(c.opened))).then(save).cancelFile();
        runProgram(host);
        std::vector<Recorded> dialogs = host.eventsOf(Recorded::FileDialog);
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(dialogs[1].caption, wide(path(c.suggested))) << c.suggested;
        for (const std::string& name : c.present) std::filesystem::remove(path(name.substr(0, name.find('@'))));
    }
    // Once a picture is saved elsewhere, that folder is the one last used.
    ScriptedHost host;
    host.then(open).chooseFile(wide(path("camera/wine.jpg")))
        .then(save).chooseFile(wide(path("elsewhere/copy.bmp")))
        .then(save).cancelFile();
    runProgram(host);
    std::vector<Recorded> dialogs = host.eventsOf(Recorded::FileDialog);
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[2].caption, wide(path("elsewhere/wine-zenvari.jpg")));
}

// Saving replaces an existing file only once every byte is written. A full disk leaves the old
// file as it was and no temporary behind, says so, and the program goes on.
TEST_F(SaveCommand, NeverLosesAnExistingFile) {
    Block picture = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 21);
    writeFileBytes(path("picture.bmp"), bmpFileOf(picture));
    writeFileBytes(path("replaced.bmp"), {'o', 'l', 'd'});
    writeFileBytes(path("kept.jpg"), {'o', 'l', 'd'});
    writeFileBytes(path("kept.bmp"), {'o', 'l', 'd'});
    auto fullDisk = std::make_shared<std::unique_ptr<FileSizeLimit>>();

    ScriptedHost host;
    host.then(open).chooseFile(wide(path("picture.bmp")))
        .then(save).chooseFile(wide(path("replaced.bmp")))
        .then([&] { *fullDisk = std::make_unique<FileSizeLimit>(1000); })
        .then(save).chooseFile(wide(path("kept.jpg"))).answerMessageBox()
        .then(save).chooseFile(wide(path("kept.bmp"))).answerMessageBox()
        .then([&] { fullDisk->reset(); })
        .then(save).chooseFile(wide(path("missing-folder/x.bmp"))).answerMessageBox()
        .then(save).chooseFile(wide(path("after.bmp")))
        .then(save).cancelFile();
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());

    std::vector<uint8_t> replaced = readFileBytes(path("replaced.bmp"));
    ASSERT_EQ(replaced.size(), 230454u);
    std::vector<uint8_t> pixels = bmpFileOf(picture);
    EXPECT_TRUE(std::equal(replaced.begin() + 54, replaced.end(), pixels.begin() + 54));
    EXPECT_EQ(readFileBytes(path("kept.jpg")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(readFileBytes(path("kept.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(messages(host), (std::vector<std::wstring>{L"Couldn't save file / ZenVari", L"Couldn't save file / ZenVari",
                                                         L"Couldn't open file / ZenVari"}));
    EXPECT_EQ(readFileBytes(path("after.bmp")), replaced);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"after.bmp", "kept.bmp", "kept.jpg", "picture.bmp", "replaced.bmp"}));
}

using SaveFile = FilesTest;

// A save writes only through a file it made itself: whatever waits beside the target under any
// name is left alone, the target keeps its permissions, and a symbolic link keeps leading to the
// (new) file. A hard link to the old file keeps the old contents.
TEST_F(SaveFile, ReplacesOnlyTheTargetAndKeepsItsPermissionsAndLinks) {
    Block picture = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 4);
    fitToFrame(picture.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    struct Case {
        const char* saved;      // the name given to Save
        const char* written;    // the file that must hold the new picture
        mode_t mode;            // its permissions afterwards (0: a new file's)
        std::function<void()> plant;
    } cases[] = {
        {"planted-link.bmp", "planted-link.bmp", 0, [&] {
             writeFileBytes(path("victim.txt"), old);
             std::filesystem::create_symlink("victim.txt", path("planted-link.bmp.part"));
         }},
        {"planted-file.bmp", "planted-file.bmp", 0, [&] {
             writeFileBytes(path("planted-file.bmp.part"), old);
         }},
        {"private.bmp", "private.bmp", 0600, [&] {
             writeFileBytes(path("private.bmp"), old);
             chmod(path("private.bmp").c_str(), 0600);
         }},
        {"shared.jpg", "shared.jpg", 0664, [&] {
             writeFileBytes(path("shared.jpg"), old);
             chmod(path("shared.jpg").c_str(), 0664);
         }},
        {"link.bmp", "real/target.bmp", 0640, [&] {
             std::filesystem::create_directory(path("real"));
             writeFileBytes(path("real/target.bmp"), old);
             chmod(path("real/target.bmp").c_str(), 0640);
             std::filesystem::create_symlink("real/target.bmp", path("link.bmp"));
         }},
        {"chain.bmp", "real/end.bmp", 0, [&] {  // a link to a link to nothing yet
             std::filesystem::create_directory(path("real"));
             std::filesystem::create_symlink("end.bmp", path("real/middle.bmp"));
             std::filesystem::create_symlink(path("real/middle.bmp"), path("chain.bmp"));
         }},
        {"hard.bmp", "hard.bmp", 0, [&] {
             writeFileBytes(path("hard.bmp"), old);
             std::filesystem::create_hard_link(path("hard.bmp"), path("other-name.bmp"));
         }},
    };
    mode_t mask = umask(0);
    umask(mask);
    for (const Case& c : cases) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        c.plant();
        std::vector<std::string> before = namesIn(folder);
        std::map<std::string, std::string> links = linksIn(folder);
        std::map<std::string, std::vector<uint8_t>> contents;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && !entry.is_symlink() && entry.path() != path(c.written)) contents[entry.path()] = readFileBytes(entry.path());

        ASSERT_EQ(savePictureFile(wide(path(c.saved)).c_str()), SAVE_DONE) << c.saved;
        EXPECT_EQ(writtenFormatOfFile(path(c.written)), isJpegName(wide(c.saved).c_str()) ? "JPEG" : "BMP") << c.saved;
        struct stat info {};
        ASSERT_EQ(stat(path(c.written).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode ? c.mode : 0666 & ~mask) << c.saved;
        for (const auto& [name, bytes] : contents) EXPECT_EQ(readFileBytes(name), bytes) << c.saved << ": " << name;
        if (std::find(before.begin(), before.end(), c.written) == before.end() && !std::strchr(c.written, '/'))
            before.push_back(c.written);
        std::sort(before.begin(), before.end());
        EXPECT_EQ(namesIn(folder), before) << c.saved;  // no temporary left
        EXPECT_EQ(linksIn(folder), links) << c.saved;   // every link still a link, to the same place
    }
}

// Only a regular file is replaced: a FIFO, a device or a socket given as the name stays the very
// node it was, and the reason is said. A character device needs the right to make one (root);
// without it that row is skipped.
TEST_F(SaveFile, ANameThatIsNotARegularFileIsRefusedAndLeftAsItIs) {
    Block picture = gradientBlock(FRAME_WIDTH, FRAME_HEIGHT);
    fitToFrame(picture.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    struct Case {
        const char* name;
        std::function<bool()> make;  // false: this system does not let the test make it
    } cases[] = {
        {"fifo.bmp", [&] { return mkfifo(path("fifo.bmp").c_str(), 0644) == 0; }},
        {"null.jpg", [&] { return mknod(path("null.jpg").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
        {"socket.bmp", [&] {
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::string name = path("socket.bmp");
             if (name.size() >= sizeof address.sun_path) name = "socket.bmp";  // bound relative to the folder below
             std::strcpy(address.sun_path, name.c_str());
             std::string here = std::filesystem::current_path();
             std::filesystem::current_path(folder);
             bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             std::filesystem::current_path(here);
             close(fd);
             return bound;
         }},
        {"link-to-fifo.bmp", [&] {
             return mkfifo(path("behind-link").c_str(), 0644) == 0 &&
                    symlink("behind-link", path("link-to-fifo.bmp").c_str()) == 0;
         }},
    };
    for (const Case& c : cases) {
        if (!c.make()) {
            std::printf("skipped %s: this user may not make it (%s)\n", c.name, std::strerror(errno));
            continue;
        }
        struct stat before {}, after {};
        ASSERT_EQ(stat(path(c.name).c_str(), &before), 0) << c.name;
        std::vector<std::string> names = namesIn(folder);
        EXPECT_EQ(savePictureFile(wide(path(c.name)).c_str()), SAVE_NOT_CREATED) << c.name;
        EXPECT_STREQ(fileFailureReason(), "is not a regular file") << c.name;
        ASSERT_EQ(stat(path(c.name).c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(after.st_rdev, before.st_rdev) << c.name;
        EXPECT_EQ(namesIn(folder), names) << c.name;  // no temporary left
    }
}

// A file the user may not write is not replaced behind its back, even in a folder the user may
// write: run as another user (root can write anything, so the check runs in a child that has
// given up root; as another user the test needs no child).
TEST_F(SaveFile, AFileTheUserMayNotWriteIsRefused) {
    Block picture = gradientBlock(FRAME_WIDTH, FRAME_HEIGHT);
    fitToFrame(picture.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    writeFileBytes(path("read-only.bmp"), {'o', 'l', 'd'});
    chmod(path("read-only.bmp").c_str(), 0444);
    chmod(folder.c_str(), 0777);
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
        // The folder itself is open to this user: a new file there is saved.
        if (savePictureFile(wide(path("new.bmp")).c_str()) != SAVE_DONE) _exit(2);
        SaveResult result = savePictureFile(wide(path("read-only.bmp")).c_str());
        _exit(result == SAVE_NOT_CREATED && std::strstr(fileFailureReason(), std::strerror(EACCES)) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFileBytes(path("read-only.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"new.bmp", "read-only.bmp"}));
}

// Nobody but this user can open the temporary while the new contents are written: it is made
// 0600, whatever the umask and the old file's mode, and takes the final mode only at the end.
TEST_F(SaveFile, TheTemporaryIsPrivateUntilItTakesTheName) {
    Block picture = gradientBlock(FRAME_WIDTH, FRAME_HEIGHT);
    fitToFrame(picture.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    static std::vector<mode_t> modesAtCreation;
    modesAtCreation.clear();
    setTemporaryListener([](const char* name) {
        struct stat info {};
        modesAtCreation.push_back(stat(name, &info) == 0 ? info.st_mode & 07777 : 07777);
    });
    writeFileBytes(path("open.bmp"), {'o', 'l', 'd'});
    chmod(path("open.bmp").c_str(), 0644);
    mode_t mask = umask(0);
    EXPECT_EQ(savePictureFile(wide(path("open.bmp")).c_str()), SAVE_DONE);
    EXPECT_EQ(savePictureFile(wide(path("new.jpg")).c_str()), SAVE_DONE);
    umask(mask);
    setTemporaryListener(nullptr);
    EXPECT_EQ(modesAtCreation, (std::vector<mode_t>{0600, 0600}));
    struct stat info {};
    ASSERT_EQ(stat(path("open.bmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    ASSERT_EQ(stat(path("new.jpg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);  // a new file under umask 0
}

// A save counts once the file is on the disk: the temporary is flushed before it takes the name
// and the folder after. A failed flush of the file fails the save and keeps the old file; a failed
// flush of the folder, after the rename, is a save the disk did not confirm: the new file is in
// place, and Save says so.
TEST_F(SaveFile, AFolderFlushThatFailsAfterTheRenameIsASaveWithAWarning) {
    Block picture = gradientBlock(FRAME_WIDTH, FRAME_HEIGHT);
    fitToFrame(picture.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    struct Case {
        const char* name;
        int flushesBeforeFailure;  // -1: none fails
        SaveResult result;
        bool replaced;
    } cases[] = {
        {"saved.bmp", -1, SAVE_DONE, true},
        {"saved.jpg", -1, SAVE_DONE, true},
        {"file-flush.bmp", 0, SAVE_NOT_WRITTEN, false},
        {"folder-flush.bmp", 1, SAVE_UNCONFIRMED, true},
        {"folder-flush.jpg", 1, SAVE_UNCONFIRMED, true},
    };
    for (const Case& c : cases) {
        writeFileBytes(path(c.name), {'o', 'l', 'd'});
        int before = diskFlushes();
        if (c.flushesBeforeFailure >= 0) failFlushAfter(c.flushesBeforeFailure);
        EXPECT_EQ(savePictureFile(wide(path(c.name)).c_str()), c.result) << c.name;
        if (c.result == SAVE_DONE) {
            EXPECT_EQ(diskFlushes() - before, 2) << c.name;
        } else {
            EXPECT_STRNE(fileFailureReason(), "") << c.name;
        }
        EXPECT_EQ(readFileBytes(path(c.name)).size() > 3, c.replaced) << c.name;
    }
    for (const std::string& name : namesIn(folder)) EXPECT_NE(name[0], '.') << name;

    writeFileBytes(path("picture.bmp"), bmpFileOf(picture));
    ScriptedHost host;
    host.then(open).chooseFile(wide(path("picture.bmp")))
        .then([] { failFlushAfter(1); })
        .then(save).chooseFile(wide(path("unconfirmed.bmp"))).answerMessageBox();
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_EQ(messages(host), (std::vector<std::wstring>{L"The file was saved, but the disk did not confirm it. / ZenVari"}));
    EXPECT_EQ(writtenFormatOfFile(path("unconfirmed.bmp")), "BMP");
}

// The File menu's items reach the two commands through the command table.
TEST_F(OpenCommand, TheFileMenuCommandsReachOpenAndSave) {
    writeFileBytes(path("picture.bmp"), bmpFileOf(gradientBlock(FRAME_WIDTH, FRAME_HEIGHT)));
    ScriptedHost host;
    int loaded = 0;
    host.command(ID_OPEN).chooseFile(wide(path("picture.bmp")))
        .then([&] { loaded = pictureLoaded; })
        .command(ID_SAVE).chooseFile(wide(path("copy.bmp")));
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_EQ(loaded, 1);
    std::vector<uint8_t> copy = readFileBytes(path("copy.bmp")), original = readFileBytes(path("picture.bmp"));
    ASSERT_EQ(copy.size(), original.size());
    EXPECT_TRUE(std::equal(copy.begin() + 54, copy.end(), original.begin() + 54));
}

// Linux paths run to 4096 bytes and names are bytes: Open and Save take a path of about 1000
// characters ending in a name that is not UTF-8, and write under exactly that name.
TEST_F(OpenCommand, LongPathsAndNamesThatAreNotUtf8OpenAndSave) {
    std::string deep = folder;
    while (deep.size() < 1000) deep += "/folder-name-of-some-length";
    std::filesystem::create_directories(deep);
    writeFileBytes(deep + "/caf\xe9.bmp", bmpFileOf(gradientBlock(FRAME_WIDTH, FRAME_HEIGHT)));
    ScriptedHost host;
    host.command(ID_OPEN).chooseFile(wide(deep + "/caf\xe9.bmp")).command(ID_SAVE).chooseFile(wide(deep + "/copy \xff.bmp"));
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_TRUE(messages(host).empty());
    EXPECT_EQ(pictureLoaded, 1);
    EXPECT_EQ(writtenFormatOfFile(deep + "/copy \xff.bmp"), "BMP");
}
