// Command dispatch and the effect command pattern, driven through the message loop.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <utility>
#include <iterator>
#include <limits>
#include <new>
#include <vector>
#include "core/commands.h"
#include "core/effect_table.h"
#include "core/memory.h"
#include "core/state.h"
#include "platform/test_hooks.h"
#include "resources/resources.h"
#include "tests/support/program.h"

namespace {

PictureBuffer negativeOf(const PictureBuffer& picture) {
    PictureBuffer negative;
    for (int i = 0; i < FRAME_BYTES; ++i) negative.bytes[i] = static_cast<uint8_t>(255 - picture.bytes[i]);
    return negative;
}

bool sameBytes(const PictureBuffer* a, const PictureBuffer& b) {
    return a != nullptr && std::memcmp(a->bytes, b.bytes, FRAME_BYTES) == 0;
}

bool screenShows(const PictureBuffer& picture) {
    return std::memcmp(surfacePixels(), picture.bytes, FRAME_BYTES) == 0;
}

TEST(CommandTable, HoldsThirtyThreeRowsInOrderAndTawnyHasTwoIdentifiers) {
    const UINT expected[33] = {ID_EXIT, ID_OPEN, ID_SAVE, ID_SAVE_FULL_SIZE, ID_ABOUT, ID_NEGATIVE, ID_TAWNY, ID_TAWNY_SECOND,
                               ID_SKETCH, ID_TWEENY, ID_CANVAS, ID_GEMBOSS, ID_EMBOSS, ID_OLIFY,
                               ID_ROLLY_POLLY, ID_WATERY, ID_WRIGGLY, ID_TWICHY, ID_OUTLINE, ID_FACETOY,
                               ID_FULL_SCREEN, ID_ZOOM_OUT, ID_ZOOM_IN, ID_TURN_BACKWARD, ID_TURN_FORWARD,
                               ID_MOUSTACHE, ID_TEETH, ID_CLOSE_FACETOY, ID_SIZE_SMALL, ID_SIZE_MEDIUM,
                               ID_SIZE_BIG, ID_APPLY, ID_HELP};
    ASSERT_EQ(CommandTable.size(), 33u);
    for (int i = 0; i < 33; ++i) EXPECT_EQ(CommandTable[i].id, expected[i]) << "row " << i;
    EXPECT_EQ(CommandTable[6].handler, CommandTable[7].handler);
    const UINT messages[8] = {WM_CREATE,    WM_CLOSE,       WM_COMMAND, WM_PAINT,
                              WM_LBUTTONUP, WM_LBUTTONDOWN, WM_DESTROY, WM_DROPFILES};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(WindowMessageTable[i].message, messages[i]);
}

// The Effects menu of the menu resource: each item's identifier and text, in menu order.
std::vector<std::pair<UINT, std::wstring>> effectsMenuItems() {
    std::vector<std::pair<UINT, std::wstring>> items;
    for (size_t m = 0; m < programResources.menuCount; ++m) {
        const MenuResource& menu = programResources.menus[m];
        if (menu.id != IDM_MAIN_MENU) continue;
        int popup = -1;  // the effects are the second drop-down
        for (size_t k = 0; k < menu.count; ++k) {
            if (menu.entries[k].depth == 0) ++popup;
            else if (popup == 1) items.push_back({menu.entries[k].id, menu.entries[k].text});
        }
    }
    return items;
}

// The menu resource is the one thing beside EffectTable a new effect needs: the two must agree,
// and each batch name is the menu text in lower case without '&'.
TEST(EffectTable, AgreesWithTheEffectsMenuAndTheBatchNames) {
    std::vector<std::pair<UINT, std::wstring>> items = effectsMenuItems();
    ASSERT_EQ(items.size(), EFFECT_COUNT);
    for (const EffectRow& row : EffectTable) {
        auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.first == row.id; });
        ASSERT_NE(item, items.end()) << row.batchName;
        EXPECT_EQ(item->second, row.menuText) << row.batchName;
        std::string name;
        for (WCHAR c : item->second) {
            if (c != L'&') name += char(std::towlower(c));
        }
        EXPECT_EQ(name, row.batchName);
        EXPECT_EQ(row.kind == EffectKind::Pattern, row.effect != nullptr) << row.batchName;
        EXPECT_EQ(row.kind == EffectKind::Pattern, row.effectAt != nullptr) << row.batchName;  // full size
        EXPECT_EQ(effectNamed(row.batchName), &row);
        EXPECT_EQ(effectOfCommand(row.id), &row);
    }
    EXPECT_EQ(effectOfCommand(ID_TAWNY_SECOND), effectOfCommand(ID_TAWNY));
    EXPECT_EQ(effectOfCommand(ID_OPEN), nullptr);
    EXPECT_EQ(effectNamed("none"), nullptr);
}

// Every command of an effect that follows the pattern shows its effect of the opened picture and
// keeps it as the result; Tawny's second identifier does the same as its first.
TEST(EffectTable, EachPatternCommandShowsItsEffect) {
    PictureBuffer picture = patternPicture();
    for (const EffectRow& row : EffectTable) {
        if (row.kind != EffectKind::Pattern) continue;
        PictureBuffer expected = picture;  // what shownPicture holds before the command
        row.effect(picture, expected);
        for (UINT id : {row.id, row.secondId}) {
            if (id == 0) continue;
            ScriptedHost host;
            host.then([&] { installPicture(picture); }).command(id);
            runProgram(host);
            EXPECT_TRUE(sameBytes(shownPicture, expected)) << row.batchName << " " << id;
            EXPECT_TRUE(sameBytes(resultPicture, expected)) << row.batchName << " " << id;
            EXPECT_TRUE(screenShows(expected)) << row.batchName << " " << id;
        }
    }
}

TEST(Negative, ChosenTwiceShowsTheSameNegative) {
    PictureBuffer picture = patternPicture();
    PictureBuffer negative = negativeOf(picture);
    ScriptedHost host;
    bool firstOnScreen = false;
    host.then([&] { installPicture(picture); })
        .command(ID_NEGATIVE)
        .then([&] { firstOnScreen = screenShows(negative); })
        .command(ID_NEGATIVE);
    runProgram(host);
    EXPECT_TRUE(firstOnScreen);
    EXPECT_TRUE(screenShows(negative));
    EXPECT_TRUE(sameBytes(shownPicture, negative));
    EXPECT_TRUE(sameBytes(resultPicture, negative));
    EXPECT_TRUE(sameBytes(sourcePicture, picture));
}

// The frame's copies and the bitmap painted from shownPicture are one frame, whatever size
// pictureWidth and pictureHeight hold (a decode in progress once set them to the picture's own):
// an effect and its paint then copy and show exactly the 240 x 320 frame.
TEST(Negative, CopiesAndPaintsOneFrameWhateverSizeADecodeNames) {
    PictureBuffer picture = patternPicture();
    ScriptedHost host;
    host.then([&] { installPicture(picture); })
        .then([] { pictureWidth = pictureHeight = 65535; })
        .command(ID_NEGATIVE);
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_TRUE(sameBytes(resultPicture, negativeOf(picture)));
    EXPECT_TRUE(screenShows(negativeOf(picture)));
}

// Keeps a copy of the screen at every presentation made under the wait cursor.
class WaitWatchingHost : public ScriptedHost {
public:
    std::vector<std::vector<uint8_t>> shownWhileWaiting;
    void surfaceChanged(const RECT& area) override {
        ScriptedHost::surfaceChanged(area);
        if (cursor == CursorShape::Wait) shownWhileWaiting.emplace_back(surfacePixels(), surfacePixels() + FRAME_BYTES);
    }
};

TEST(EffectPattern, ShowsTheWaitCursorAndRepaintsBeforeTheWork) {
    PictureBuffer picture = patternPicture();
    WaitWatchingHost host;
    host.then([&] { installPicture(picture); }).command(ID_ZOOM_OUT).command(ID_NEGATIVE);
    runProgram(host);
    std::vector<Recorded> cursors = host.eventsOf(Recorded::Cursor);
    ASSERT_EQ(cursors.size(), 2u);
    EXPECT_EQ(cursors[0].value, static_cast<UINT>(CursorShape::Wait));
    EXPECT_EQ(cursors[1].value, static_cast<UINT>(CursorShape::None));
    // Under the wait cursor the window first shows the full-size picture (the zoom is reset),
    // then the negative.
    ASSERT_EQ(host.shownWhileWaiting.size(), 2u);
    EXPECT_EQ(0, std::memcmp(host.shownWhileWaiting[0].data(), picture.bytes, FRAME_BYTES));
    EXPECT_EQ(0, std::memcmp(host.shownWhileWaiting[1].data(), negativeOf(picture).bytes, FRAME_BYTES));
}

TEST(EffectPattern, ResetsZoomTurnAndPinchButKeepsPressCountsAndOverlay) {
    PictureBuffer picture = patternPicture();
    ScriptedHost host;
    host.then([&] { installPicture(picture); })
        .command(ID_ZOOM_OUT)
        .command(ID_ZOOM_OUT)
        .command(ID_TURN_FORWARD)
        .command(ID_TURN_FORWARD)
        .then([] {
            pinchMode = 1;
            overlayView = 1;
        })
        .command(ID_NEGATIVE);
    runProgram(host);
    EXPECT_EQ(zoomLevel, 0u);
    EXPECT_EQ(zoomActive, 0);
    EXPECT_EQ(turnState, 0u);
    EXPECT_EQ(forwardBase + forwardLast + backwardBase + backwardLast, 0);
    EXPECT_EQ(forwardPresses, 2);
    EXPECT_EQ(pinchMode, 0);
    EXPECT_EQ(overlayView, 1);
    EXPECT_TRUE(sameBytes(shownPicture, negativeOf(picture)));
}

TEST(Dispatch, AnUnknownIdentifierRepaintsAndChangesNothing) {
    PictureBuffer picture = patternPicture();
    ScriptedHost host;
    int updatesBefore = 0;
    host.then([&] { installPicture(picture); })
        .then([&] {
            zoomLevel = 3;
            std::memset(const_cast<uint8_t*>(surfacePixels()), 0, FRAME_BYTES);
            updatesBefore = host.surfaceUpdates;
        })
        .command(12345);
    runProgram(host);
    EXPECT_EQ(host.surfaceUpdates, updatesBefore + 1);
    EXPECT_TRUE(screenShows(picture));
    EXPECT_EQ(zoomLevel, 3u);
    EXPECT_TRUE(sameBytes(shownPicture, picture));
}

// Every variable a command could change, so that "nothing happened" can be checked at once.
std::vector<long long> editingState() {
    return {pictureLoaded, zoomLevel, zoomActive, turnState, forwardPresses, backwardPresses, forwardLast,
            forwardBase, backwardLast, backwardBase, fullScreenOn, pinchMode, markerAtStart, facetoyMode,
            moustacheChosen, teethChosen, overlaySmall, overlayMedium, overlayBig, overlayPreview,
            placementArmed, overlayView, secondPictureLoad};
}

// Before a picture is open, a command that needs one does nothing however it arrives; Exit,
// Open, About and Help still work.
TEST(Dispatch, BeforeAPictureOnlyExitOpenAboutAndHelpDoAnything) {
    const UINT withoutPicture[] = {ID_EXIT, ID_OPEN, ID_ABOUT, ID_HELP};
    ScriptedHost host;
    size_t eventsBefore = 0;
    int updatesBefore = 0;
    std::vector<long long> stateBefore;
    host.then([&] {
        eventsBefore = host.events.size();
        updatesBefore = host.surfaceUpdates;
        stateBefore = editingState();
    });
    for (const CommandRow& row : CommandTable) {
        if (std::find(std::begin(withoutPicture), std::end(withoutPicture), row.id) == std::end(withoutPicture)) {
            host.command(row.id);
        }
    }
    size_t eventsAfter = 0;
    int updatesAfter = 0;
    std::vector<long long> stateAfter;
    bool noPicture = false;
    host.then([&] {
            eventsAfter = host.events.size();
            updatesAfter = host.surfaceUpdates;
            stateAfter = editingState();
            noPicture = !sourcePicture && !shownPicture && !resultPicture;
        })
        .command(ID_ABOUT)
        .answerDialog()
        .command(ID_HELP)
        .answerDialog()
        .command(ID_OPEN)
        .cancelFile()
        .command(ID_EXIT);
    EXPECT_EQ(runProgram(host), 0);
    EXPECT_EQ(eventsAfter, eventsBefore);
    EXPECT_EQ(updatesAfter, updatesBefore);
    EXPECT_EQ(stateAfter, stateBefore);
    EXPECT_TRUE(noPicture);
    EXPECT_EQ(host.eventsOf(Recorded::Dialog).size(), 2u);
    EXPECT_EQ(host.eventsOf(Recorded::FileDialog).size(), 1u);
    EXPECT_TRUE(host.problems.empty());
}

// A host that tells the parent test what the message box said before the process ends.
class EchoingHost : public ScriptedHost {
public:
    int messageBox(const std::wstring& text, const std::wstring& caption, UINT type) override {
        fprintf(stderr, "box[%ls|%ls]\n", text.c_str(), caption.c_str());
        return ScriptedHost::messageBox(text, caption, type);
    }
};

TEST(LowMemoryDeathTest, AFailedPictureAllocationShowsLowMemoryAndExitsWithZero) {
    EXPECT_EXIT(
        {
            EchoingHost host;
            host.then([] {
                failAllocationAfter(1);  // the second picture buffer cannot be had
                installPicture(patternPicture());
            });
            runProgram(host);
            std::exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "box\\[Low Memory\\|\\]");
}

}  // namespace

namespace {

// AddressSanitizer answers a failed operator new with its own report, never the new handler.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool NEW_HANDLER_REACHED = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool NEW_HANDLER_REACHED = false;
#else
constexpr bool NEW_HANDLER_REACHED = true;
#endif
#else
constexpr bool NEW_HANDLER_REACHED = true;
#endif

// Gives up memory as an allocation that cannot be had would: operator new finds none.
void allocateTooMuch() {
    volatile size_t bytes = std::numeric_limits<size_t>::max() / 4;
    void* block = ::operator new(bytes);
    ::operator delete(block);
}

// Throws std::bad_alloc through a frame that cannot pass it on, as the toolkit's containers do
// from inside an event handler.
[[noreturn]] void throwBadAlloc() { throw std::bad_alloc(); }
void throwBadAllocWhereItCannotPass() noexcept { throwBadAlloc(); }

TEST(LowMemoryDeathTest, AFailedOperatorNewAnywhereShowsLowMemoryAndExitsWithZero) {
    if (!NEW_HANDLER_REACHED) GTEST_SKIP() << "under AddressSanitizer a failed operator new is its report";
    EXPECT_EXIT(
        {
            exitLowMemoryOnFailedNew();
            EchoingHost host;
            host.then(allocateTooMuch);
            runProgram(host);
            std::exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "box\\[Low Memory\\|\\]");
}

TEST(LowMemoryDeathTest, AStdBadAllocThatNobodyCanCatchShowsLowMemoryAndExitsWithZero) {
    EXPECT_EXIT(
        {
            exitLowMemoryOnFailedNew();
            EchoingHost host;
            host.then(throwBadAllocWhereItCannotPass);
            runProgram(host);
            std::exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "box\\[Low Memory\\|\\]");
}

TEST(LowMemoryDeathTest, WithoutAUserInterfaceItIsReportedOnStandardErrorAsAFailure) {
    EXPECT_EXIT(
        {
            resetProgram();
            failAllocationAfter(0);
            installPicture(patternPicture());
            std::exit(3);  // not reached
        },
        ::testing::ExitedWithCode(1), "Low Memory");
}

}  // namespace
