// The File menu's Save Full Size, run headless: its menu item, what the program remembers of the
// picture it shows, and a save that is cancelled or fails. The pixels of the full-size picture
// are the engine's and are tested with it.
#include <unistd.h>
#include <sys/resource.h>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include "core/commands.h"
#include "core/effect_table.h"
#include "core/full_size_recipe.h"
#include "core/state.h"
#include "tests/files/files_fixtures.h"
#include "tests/support/program.h"

namespace {

std::wstring fileMenu(const ScriptedHost& host) { return describeMenu(*host.menuBar.buttons[0].dropDown); }

std::vector<std::wstring> messages(const ScriptedHost& host) {
    std::vector<std::wstring> shown;
    for (const Recorded& box : host.eventsOf(Recorded::MessageBox)) shown.push_back(box.text + L" / " + box.caption);
    return shown;
}

std::vector<uint8_t> frameBytes(const PictureBuffer* picture) {
    return picture ? std::vector<uint8_t>(picture->bytes, picture->bytes + FRAME_BYTES) : std::vector<uint8_t>{};
}

// The editing state a save must leave alone.
struct Frames {
    std::vector<uint8_t> source, shown, result;
    unsigned turn, zoom;
    bool operator==(const Frames&) const = default;
};
Frames frames() {
    return {frameBytes(sourcePicture), frameBytes(shownPicture), frameBytes(resultPicture), turnState, zoomLevel};
}

// Expected recipes: the photo, the effect and turn, and what the effect takes besides.
FullSizeRecipe shows(const std::wstring& photo, const EffectRow* effect = nullptr, unsigned turn = 0) {
    FullSizeRecipe recipe;
    recipe.photoName = photo;
    recipe.effect = effect;
    recipe.turn = turn;
    return recipe;
}
FullSizeRecipe tapped(FullSizeRecipe recipe, int x, int y) {
    recipe.tapX = x;
    recipe.tapY = y;
    return recipe;
}
FullSizeRecipe stuck(FullSizeRecipe recipe, Sticker sticker, StickerSize size) {
    recipe.sticker = sticker;
    recipe.stickerSize = size;
    return recipe;
}
FullSizeRecipe fadedTo(FullSizeRecipe recipe, const std::wstring& second) {
    recipe.secondName = second;
    return recipe;
}

}  // namespace

using SaveFullSize = FilesTest;

// The item follows Save, is grayed with it until a picture opens and enabled with it after; a
// failed Open leaves both grayed, and the command does nothing before a picture is open.
TEST_F(SaveFullSize, TheMenuItemFollowsSaveAndIsEnabledWithIt) {
    writeFileBytes(path("photo.bmp"), bmpFileOf(gradientBlock(64, 48)));
    writeFileBytes(path("broken.jpg"), {0xFF, 0xD8, 0xFF, 0x00});
    std::wstring atStart, afterFailedOpen, afterOpen;
    ScriptedHost host;
    host.then([&] { atStart = fileMenu(host); })
        .command(ID_SAVE_FULL_SIZE)  // no picture: no dialog
        .command(ID_OPEN).chooseFile(wide(path("broken.jpg"))).answerMessageBox()
        .then([&] { afterFailedOpen = fileMenu(host); })
        .command(ID_OPEN).chooseFile(wide(path("photo.bmp")))
        .then([&] { afterOpen = fileMenu(host); });
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_EQ(atStart, L"Open|~Save|~Save &Full Size...|-|Exit");
    EXPECT_EQ(afterFailedOpen, atStart);
    EXPECT_EQ(afterOpen, L"Open|Save|Save &Full Size...|-|Exit");
    EXPECT_EQ(host.eventsOf(Recorded::FileDialog).size(), 2u);  // the two Opens
}

// What the program remembers after a sequence of commands: the photo, the last effect that made
// the picture on screen with its parameters, and the turn it is shown in. Zoom is not part of it.
TEST_F(SaveFullSize, RemembersThePhotoAndTheLastEffectOnScreen) {
    writeFileBytes(path("photo.bmp"), bmpFileOf(gradientBlock(64, 48)));
    writeFileBytes(path("other.bmp"), bmpFileOf(noiseBlock(40, 30, 3)));
    writeFileBytes(path("broken.jpg"), {0xFF, 0xD8, 0xFF, 0x00});
    const std::wstring photo = wide(path("photo.bmp")), other = wide(path("other.bmp"));
    const EffectRow* negative = effectOfCommand(ID_NEGATIVE);
    using Script = std::function<void(ScriptedHost&)>;
    auto twichyAt = [](int x, int y) -> Script {
        return [=](ScriptedHost& h) {
            h.command(ID_TWICHY).answerDialog().stylusDown(x, y).choosePopup(ID_APPLY).stylusUp(x, y);
        };
    };
    auto facetoy = [](UINT sticker, UINT size, int x, int y) -> Script {
        return [=](ScriptedHost& h) {
            h.command(ID_FACETOY).choosePopup(sticker).choosePopup(size).answerDialog()
                .stylusDown(x, y).choosePopup(ID_APPLY).stylusUp(x, y);
        };
    };
    Script negate = [](ScriptedHost& h) { h.command(ID_NEGATIVE); };
    Script turnForward = [](ScriptedHost& h) { h.command(ID_TURN_FORWARD); };
    Script turnBackward = [](ScriptedHost& h) { h.command(ID_TURN_BACKWARD); };
    Script openOther = [&](ScriptedHost& h) { h.command(ID_OPEN).chooseFile(other); };
    Script openBroken = [&](ScriptedHost& h) {
        h.command(ID_OPEN).chooseFile(wide(path("broken.jpg"))).answerMessageBox();
    };
    Script sketch = [](ScriptedHost& h) { h.command(ID_SKETCH); };
    Script tawnySecond = [](ScriptedHost& h) { h.command(ID_TAWNY_SECOND); };
    Script zoomOutTwice = [](ScriptedHost& h) { h.command(ID_ZOOM_OUT).command(ID_ZOOM_OUT); };
    Script startTwichy = [](ScriptedHost& h) { h.command(ID_TWICHY).answerDialog(); };
    Script closeFacetoy = [](ScriptedHost& h) { h.command(ID_FACETOY).choosePopup(ID_CLOSE_FACETOY); };
    Script tweenyToOther = [&](ScriptedHost& h) { h.command(ID_TWEENY).answerMessageBox().chooseFile(other); };
    Script tweenyAlone = [](ScriptedHost& h) { h.command(ID_TWEENY).answerMessageBox().cancelFile(); };
    const EffectRow* twichy = effectOfCommand(ID_TWICHY);
    const EffectRow* facetoyRow = effectOfCommand(ID_FACETOY);
    const EffectRow* tweeny = effectOfCommand(ID_TWEENY);
    struct Case {
        const char* name;
        std::vector<Script> steps;  // after opening photo.bmp
        FullSizeRecipe expected;
    } cases[] = {
        {"opened", {}, shows(photo)},
        {"negative", {negate}, shows(photo, negative)},
        {"the last of two effects", {negate, sketch}, shows(photo, effectOfCommand(ID_SKETCH))},
        {"Tawny's second identifier", {tawnySecond}, shows(photo, effectOfCommand(ID_TAWNY))},
        {"zoom ignored", {negate, zoomOutTwice}, shows(photo, negative)},
        {"half turn", {negate, turnForward, turnForward}, shows(photo, negative, 2)},
        {"turned back", {negate, turnBackward}, shows(photo, negative, 3)},
        {"an effect ends the turn", {turnForward, negate}, shows(photo, negative)},
        {"a new photo ends the effect and turn", {negate, turnForward, openOther}, shows(other)},
        {"a failed open changes nothing", {negate, openBroken}, shows(photo, negative)},
        {"twichy", {negate, twichyAt(50, 70)}, tapped(shows(photo, twichy), 50, 70)},
        {"twichy started shows the photo", {negate, startTwichy}, shows(photo)},
        {"a turn in twichy turns the last result", {negate, startTwichy, turnForward}, shows(photo, negative, 1)},
        {"facetoy", {facetoy(ID_TEETH, ID_SIZE_MEDIUM, 100, 120)},
         stuck(tapped(shows(photo, facetoyRow), 100, 120), Sticker::Teeth, StickerSize::Medium)},
        {"facetoy big moustache", {negate, facetoy(ID_MOUSTACHE, ID_SIZE_BIG, 30, 200)},
         stuck(tapped(shows(photo, facetoyRow), 30, 200), Sticker::Moustache, StickerSize::Big)},
        {"facetoy closed shows the photo", {negate, closeFacetoy}, shows(photo)},
        {"tweeny", {tweenyToOther}, fadedTo(shows(photo, tweeny), other)},
        {"tweeny without a second picture", {negate, tweenyAlone}, fadedTo(shows(photo, tweeny), photo)},
        {"a turn after tweeny turns the photo", {tweenyToOther, turnForward}, shows(photo, nullptr, 1)},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        host.command(ID_OPEN).chooseFile(photo);
        for (const Script& step : c.steps) step(host);
        FullSizeRecipe recipe;
        host.then([&] { recipe = shownFullSizeRecipe(); });
        runProgram(host);
        EXPECT_TRUE(host.problems.empty()) << c.name << ": " << host.problems.front();
        const FullSizeRecipe& e = c.expected;
        EXPECT_EQ(recipe.photoName, e.photoName) << c.name;
        EXPECT_EQ(recipe.effect, e.effect) << c.name;
        EXPECT_EQ(recipe.turn, e.turn) << c.name;
        EXPECT_EQ(recipe.secondName, e.secondName) << c.name;
        // The tap and sticker matter only to the effects that take them.
        if (e.effect && (e.effect->kind == EffectKind::Pinch || e.effect->kind == EffectKind::MakeUp)) {
            EXPECT_EQ(recipe.tapX, e.tapX) << c.name;
            EXPECT_EQ(recipe.tapY, e.tapY) << c.name;
        }
        if (e.effect && e.effect->kind == EffectKind::MakeUp) {
            EXPECT_EQ(recipe.sticker, e.sticker) << c.name;
            EXPECT_EQ(recipe.stickerSize, e.stickerSize) << c.name;
        }
    }
}

// The command asks with Save's dialog, under the wait cursor; it saves in the format the name
// says, and the frame and the view stay as they were.
TEST_F(SaveFullSize, AsksWithSavesDialogAndLeavesTheFrameAlone) {
    writeFileBytes(path("photo.bmp"), bmpFileOf(gradientBlock(64, 48)));
    Frames before, after;
    DWORD bmpType = 1;  // the BMP type's number among Save's types
    while (writtenFormatOfFilter(bmpType)->kind != BMP_PICTURE) ++bmpType;
    ScriptedHost host;
    host.command(ID_OPEN).chooseFile(wide(path("photo.bmp")))
        .command(ID_NEGATIVE).command(ID_TURN_FORWARD).command(ID_ZOOM_OUT)
        .then([&] { before = frames(); })
        .command(ID_SAVE_FULL_SIZE).chooseFile(wide(path("full")), bmpType)
        .command(ID_SAVE_FULL_SIZE).chooseFile(wide(path("full.jpg")))
        .then([&] { after = frames(); })
        .command(ID_SAVE).cancelFile();
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_TRUE(messages(host).empty());
    EXPECT_TRUE(before == after);
    std::vector<Recorded> dialogs = host.eventsOf(Recorded::FileDialog);
    ASSERT_EQ(dialogs.size(), 4u);
    EXPECT_EQ(dialogs[1].value, 1u);  // a save dialog
    EXPECT_EQ(dialogs[1].caption, wide(path("photo-zenvari.jpg")));
    EXPECT_EQ(dialogs[1].text, dialogs[3].text);  // Save's formats
    EXPECT_EQ(dialogs[2].caption, wide(path("photo-zenvari.jpg")));
    std::vector<uint8_t> bmp = readFileBytes(path("full.bmp")), jpeg = readFileBytes(path("full.jpg"));
    ASSERT_GE(bmp.size(), 2u);
    ASSERT_GE(jpeg.size(), 3u);
    EXPECT_EQ(std::string(bmp.begin(), bmp.begin() + 2), "BM");
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    // The wait cursor is on while the progress is reported, and off at the end.
    std::vector<Recorded> cursors = host.eventsOf(Recorded::Cursor);
    std::vector<Recorded> reports = host.eventsOf(Recorded::Progress);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().text, L"Saving the full-size picture...");
    EXPECT_EQ(reports.back().value, 100u);
    EXPECT_EQ(cursors.back().value, static_cast<UINT>(CursorShape::None));
}

// Cancel in the progress window writes nothing: an existing file under the name stays as it
// was, no temporary is left, and no message is shown.
TEST_F(SaveFullSize, CancellingWritesNothing) {
    writeFileBytes(path("photo.bmp"), bmpFileOf(gradientBlock(64, 48)));
    writeFileBytes(path("old.jpg"), {'o', 'l', 'd'});
    ScriptedHost host;
    host.command(ID_OPEN).chooseFile(wide(path("photo.bmp"))).command(ID_NEGATIVE)
        .command(ID_SAVE_FULL_SIZE).chooseFile(wide(path("new.jpg"))).cancelProgress()
        .command(ID_SAVE_FULL_SIZE).chooseFile(wide(path("old.jpg"))).cancelProgress();
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_TRUE(messages(host).empty());
    EXPECT_EQ(readFileBytes(path("old.jpg")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"old.jpg", "photo.bmp"}));
    EXPECT_EQ(host.eventsOf(Recorded::ProgressEnded).size(), 2u);
    EXPECT_EQ(host.eventsOf(Recorded::Cursor).back().value, static_cast<UINT>(CursorShape::None));
}

// A save that cannot be written says so in Save's words with the reason, keeps the old file and
// the frame, and the program goes on.
TEST_F(SaveFullSize, AFailureShowsTheMessageAndKeepsTheOldFile) {
    writeFileBytes(path("photo.bmp"), bmpFileOf(gradientBlock(64, 48)));
    writeFileBytes(path("old.bmp"), {'o', 'l', 'd'});
    auto fullDisk = std::make_shared<std::unique_ptr<FileSizeLimit>>();
    Frames before, after;
    ScriptedHost host;
    host.command(ID_OPEN).chooseFile(wide(path("photo.bmp"))).command(ID_EMBOSS)
        .then([&] {
            before = frames();
            *fullDisk = std::make_unique<FileSizeLimit>(1000);
        })
        .command(ID_SAVE_FULL_SIZE).chooseFile(wide(path("old.bmp"))).answerMessageBox()
        .then([&] { fullDisk->reset(); })
        .command(ID_SAVE_FULL_SIZE).chooseFile(wide(path("missing-folder/new.bmp"))).answerMessageBox()
        .then([&] { after = frames(); })
        .command(ID_SAVE_FULL_SIZE).chooseFile(wide(path("after.bmp")));
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    std::vector<std::wstring> shown = messages(host);
    ASSERT_EQ(shown.size(), 2u);
    for (const std::wstring& text : shown) {
        EXPECT_EQ(text.rfind(L"Couldn't save file: ", 0), 0u) << text;
        EXPECT_GT(text.size(), std::wstring(L"Couldn't save file:  / ZenVari").size()) << text;  // with a reason
        EXPECT_EQ(text.substr(text.size() - 10), L" / ZenVari") << text;
    }
    EXPECT_EQ(readFileBytes(path("old.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(before == after);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"after.bmp", "old.bmp", "photo.bmp"}));
}

// The program's full-size save and the batch tool's --output-size original make the same bytes
// from the same photo and effect: one engine for every host.
TEST_F(SaveFullSize, SavesWhatTheBatchToolMakesAtOriginalSize) {
    const std::string batch = std::string(ZENVARI_BINARY_DIR) + "/app/zenvari-batch";
    ASSERT_TRUE(std::filesystem::exists(batch)) << "build the zenvari-batch target first";
    writeFileBytes(path("photo.bmp"), bmpFileOf(noiseBlock(301, 203, 5)));
    writeFileBytes(path("second.bmp"), bmpFileOf(gradientBlock(64, 48)));
    const std::wstring photo = wide(path("photo.bmp"));
    struct Case {
        const char* name;
        std::function<void(ScriptedHost&)> steps;
        std::string batchArguments;
    } cases[] = {
        {"negative turned", [](ScriptedHost& h) { h.command(ID_NEGATIVE).command(ID_TURN_FORWARD); },
         "--effect negative --turn 1"},
        {"gemboss", [](ScriptedHost& h) { h.command(ID_GEMBOSS); }, "--effect gemboss"},
        {"twichy",
         [](ScriptedHost& h) { h.command(ID_TWICHY).answerDialog().stylusDown(50, 70).choosePopup(ID_APPLY).stylusUp(50, 70); },
         "--effect twichy --tap 50,70"},
        {"facetoy",
         [](ScriptedHost& h) {
             h.command(ID_FACETOY).choosePopup(ID_TEETH).choosePopup(ID_SIZE_MEDIUM).answerDialog()
                 .stylusDown(100, 120).choosePopup(ID_APPLY).stylusUp(100, 120);
         },
         "--effect facetoy --sticker teeth --size medium --tap 100,120"},
        {"tweeny", [&](ScriptedHost& h) { h.command(ID_TWEENY).answerMessageBox().chooseFile(wide(path("second.bmp"))); },
         "--effect tweeny --second " + path("second.bmp")},
    };
    DWORD bmpType = 1;
    while (writtenFormatOfFilter(bmpType)->kind != BMP_PICTURE) ++bmpType;
    for (const Case& c : cases) {
        ScriptedHost host;
        host.command(ID_OPEN).chooseFile(photo);
        c.steps(host);
        host.command(ID_SAVE_FULL_SIZE).chooseFile(wide(path("desktop.bmp")), bmpType);
        runProgram(host);
        EXPECT_TRUE(host.problems.empty()) << c.name;
        for (const std::wstring& message : messages(host))
            EXPECT_EQ(message.find(L"Couldn't"), std::wstring::npos) << c.name;  // Tweeny's own note aside
        std::string command = batch + " --output-size original " + c.batchArguments + " " + path("photo.bmp") +
                              " -o " + path("batch.bmp");
        ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
        std::vector<uint8_t> desktop = readFileBytes(path("desktop.bmp"));
        EXPECT_GT(desktop.size(), size_t(301 * 203 * 3)) << c.name;
        EXPECT_TRUE(desktop == readFileBytes(path("batch.bmp"))) << c.name;
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define SAVE_FULL_SIZE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SAVE_FULL_SIZE_SANITIZED 1
#endif
#endif

#ifndef SAVE_FULL_SIZE_SANITIZED
namespace {

// The process's address space now, from /proc/self/status (VmSize, in bytes).
rlim_t addressSpaceNow() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return rlim_t(std::stoull(line.substr(7))) * 1024;
    }
    return 0;
}

// Opens the 3000 x 2000 `folder`/big.bmp with 48 MB more address space than the process holds,
// too little for its four pictures at full size: Save Full Size must be refused with the reason
// and the program go on to save its frame, writing no full-size file. Removes the folder.
bool saveFullSizeIsRefusedWithin48MoreMegabytes(const std::string& folder) {
    rlimit limit{addressSpaceNow() + (48u << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    std::vector<std::wstring> shown;
    ScriptedHost host;
    host.command(ID_OPEN).chooseFile(wide(folder + "/big.bmp")).command(ID_NEGATIVE)
        .command(ID_SAVE_FULL_SIZE).chooseFile(wide(folder + "/full.jpg")).answerMessageBox()
        .then([&] { shown = messages(host); })
        .command(ID_SAVE).chooseFile(wide(folder + "/frame.jpg"));
    runProgram(host);
    bool refused = shown.size() == 1 && shown[0].find(L"not enough memory") != std::wstring::npos &&
                   shown[0].find(L"3000 x 2000") != std::wstring::npos;
    bool goesOn = std::filesystem::exists(folder + "/frame.jpg") && !std::filesystem::exists(folder + "/full.jpg");
    std::filesystem::remove_all(folder);  // the copy that runs this ends without tearing down
    return refused && goesOn && host.problems.empty();
}

}  // namespace
#endif

// Where memory cannot be had for the photo at its full size (as in the page's heap), the save is
// refused with the reason; the program goes on with its picture and writes nothing.
TEST_F(SaveFullSize, APhotoTooLargeForTheMemoryIsRefusedAndTheProgramGoesOn) {
#ifdef SAVE_FULL_SIZE_SANITIZED
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    writeFileBytes(path("big.bmp"), bmpFileOf(gradientBlock(3000, 2000)));  // 4 pictures: 72 MB
    // The program runs in a fresh copy of this test program ("threadsafe" starts one), so that
    // no memory freed but kept by earlier tests is there to be had under the limit.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(saveFullSizeIsRefusedWithin48MoreMegabytes(folder) ? 0 : 1), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);  // the other tests' death tests keep theirs
#endif
}
