// The Open and Save commands, run headless as a user would meet them.
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <memory>
#include "core/commands.h"
#include "core/state.h"
#include "files/file_failure.h"
#include "files/fit_to_frame.h"
#include "files/open_save.h"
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

std::string firstBytes(const std::string& path) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "JPEG";
    if (bytes.size() == 230454 && bytes[0] == 'B' && bytes[1] == 'M') return "BMP";
    return "other";
}

}  // namespace

using OpenCommand = FilesTest;
using SaveCommand = FilesTest;

// The reader follows the file's content: a JPEG in a folder with a '.' in its name, named .Jpg
// or .jpeg, and a BMP named .jpg all open.
TEST_F(OpenCommand, OpensByContentShowsThePictureAndEnablesTheMenus) {
    std::filesystem::create_directory(path("holiday.2024"));
    Block jpegPicture = gradientBlock(500, 400);
    std::vector<uint8_t> jpeg = encodeJpeg(jpegPicture, 90);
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
    EXPECT_EQ(dialogs[0].text, L"All pictures|*.jpg;*.jpeg;*.jpe;*.jfif;*.bmp;*.dib;*.png;*.webp;*.heic;*.heif;*.avif;"
                               L"*.tif;*.tiff;*.gif|JPEG (*.jpg)|*.jpg;*.jpeg;*.jpe;*.jfif|BMP (*.bmp)|*.bmp;*.dib|"
                               L"PNG (*.png)|*.png|WebP (*.webp)|*.webp|HEIC and AVIF (*.heic)|*.heic;*.heif;*.avif|"
                               L"TIFF (*.tif)|*.tif;*.tiff|GIF (*.gif)|*.gif");
    EXPECT_EQ(dialogs[0].caption, L"");  // Open suggests no name
    std::vector<Recorded> cursors = host.eventsOf(Recorded::Cursor);
    ASSERT_GE(cursors.size(), 2u);
    EXPECT_EQ(cursors[cursors.size() - 2].value, UINT(CursorShape::Wait));
    EXPECT_EQ(cursors.back().value, UINT(CursorShape::None));
}

// No file a user can pick ends the program or changes what was there: before the first
// picture, and with a picture turned and zoomed on screen.
TEST_F(OpenCommand, AFileThatCannotBeReadChangesNothing) {
    std::vector<uint8_t> good = encodeJpeg(gradientBlock(300, 400), 90);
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

// The format follows the extension after the last '.' of the file's own name, in any letter
// case; a name without one gets the extension of the chosen filter.
TEST_F(SaveCommand, ChoosesTheFormatFromTheNameAndTheFilter) {
    std::filesystem::create_directory(path("dir.v2"));
    writeFileBytes(path("picture.bmp"), bmpFileOf(gradientBlock(FRAME_WIDTH, FRAME_HEIGHT)));
    struct SaveCase {
        const char* typed;
        DWORD filter;
        const char* written;
        const char* format;
    } cases[] = {{"a.JPG", 2, "a.JPG", "JPEG"},     {"b.jpeg", 2, "b.jpeg", "JPEG"}, {"c.Jpg", 1, "c.Jpg", "JPEG"},
                 {"d.Bmp", 1, "d.Bmp", "BMP"},      {"e.png", 1, "e.png", "BMP"},   {"f", 1, "f.jpg", "JPEG"},
                 {"g", 2, "g.bmp", "BMP"},          {"dir.v2/h", 2, "dir.v2/h.bmp", "BMP"},
                 {"dir.v2/i.jpg.bmp", 1, "dir.v2/i.jpg.bmp", "BMP"}};
    ScriptedHost host;
    host.then(open).chooseFile(wide(path("picture.bmp")));
    for (const SaveCase& c : cases) host.then(save).chooseFile(wide(path(c.typed)), c.filter);
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_TRUE(messages(host).empty());
    for (const SaveCase& c : cases) EXPECT_EQ(firstBytes(path(c.written)), c.format) << c.typed;
    EXPECT_FALSE(std::filesystem::exists(path("f")));
    // Save offers the two formats in their order and suggests the opened picture's name with the
    // extension of the first.
    std::vector<Recorded> dialogs = host.eventsOf(Recorded::FileDialog);
    ASSERT_EQ(dialogs.size(), 1 + std::size(cases));
    EXPECT_EQ(dialogs[1].text, L"JPEG (*.jpg)|*.jpg;*.jpeg;*.jpe;*.jfif|BMP (*.bmp)|*.bmp;*.dib");
    EXPECT_EQ(dialogs[1].caption, L"picture.jpg");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}

// Saving replaces an existing file only once every byte is written. A full disk leaves the old
// file as it was and no temporary behind, says so, and the program goes on.
TEST_F(SaveCommand, NeverLosesAnExistingFile) {
    Block picture = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 21);
    writeFileBytes(path("picture.bmp"), bmpFileOf(picture));
    writeFileBytes(path("replaced.bmp"), {'o', 'l', 'd'});
    writeFileBytes(path("kept.jpg"), {'o', 'l', 'd'});
    std::filesystem::create_symlink("/dev/full", path("kept.jpg.part"));  // writes fail: disk full
    writeFileBytes(path("kept.bmp"), {'o', 'l', 'd'});
    std::filesystem::create_symlink("/dev/full", path("kept.bmp.part"));

    ScriptedHost host;
    host.then(open).chooseFile(wide(path("picture.bmp")))
        .then(save).chooseFile(wide(path("replaced.bmp")))
        .then(save).chooseFile(wide(path("kept.jpg"))).answerMessageBox()
        .then(save).chooseFile(wide(path("kept.bmp"))).answerMessageBox()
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
    EXPECT_FALSE(std::filesystem::is_symlink(path("kept.jpg.part")));
    EXPECT_FALSE(std::filesystem::is_symlink(path("kept.bmp.part")));
    EXPECT_EQ(messages(host), (std::vector<std::wstring>{L"Couldn't save file / ZenVari", L"Couldn't save file / ZenVari",
                                                         L"Couldn't open file / ZenVari"}));
    EXPECT_EQ(readFileBytes(path("after.bmp")), replaced);
}

// A save is on the disk before it counts as done: the temporary is flushed before it takes the
// name and the folder after. A flush that fails (a disk error) fails the save like a failed
// write: the old file stays as it was and no temporary is left.
TEST_F(SaveCommand, FlushesTheFileAndItsFolderBeforeTheSaveCounts) {
    Block picture = gradientBlock(FRAME_WIDTH, FRAME_HEIGHT);
    fitToFrame(picture.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    for (const char* name : {"saved.bmp", "saved.jpg"}) {
        int before = diskFlushes();
        EXPECT_EQ(savePictureFile(wide(path(name)).c_str()), SAVE_DONE) << name;
        EXPECT_EQ(diskFlushes() - before, 2) << name;
    }
    writeFileBytes(path("kept.bmp"), {'o', 'l', 'd'});
    failNextFlush();
    EXPECT_EQ(savePictureFile(wide(path("kept.bmp")).c_str()), SAVE_NOT_WRITTEN);
    EXPECT_STRNE(fileFailureReason(), "");
    EXPECT_EQ(readFileBytes(path("kept.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(path("kept.bmp.part")));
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
    EXPECT_EQ(firstBytes(deep + "/copy \xff.bmp"), "BMP");
}
