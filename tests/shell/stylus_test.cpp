// Taps, full-screen view, the pop-up menus they open and the Twichy pinch, run headless.
#include <gtest/gtest.h>
#include <cstring>
#include "core/commands.h"
#include "core/state.h"
#include "effects/pinch_warp.h"
#include "resources/resources.h"
#include "tests/support/program.h"

namespace {

// Sends scripted stylus messages to the running program and checks which pop-up menus open, where
// they open, and what the screen and the mode variables hold afterwards. popupsFrom turns recorded
// pop-ups into values that compare with a table, and markerAt looks for the pinch marker in a
// copied screen. enter queues the commands and answers that put the program into a mode, so a test
// calls it before adding steps of its own. Nothing runs until runProgram plays the queue: values
// needed from the middle of a script are read by a queued then step, while the checks after
// runProgram see the end state.
const std::wstring APPLY_MENU = L"&Apply|~&Close";
const std::wstring FACETOY_MENU = L"&Mustach|&Teeth|&Close";
const std::wstring SIZE_MENU = L"&Small|&Medium|&Big";

struct Popup {
    std::wstring items;
    LONG x, y;
    bool operator==(const Popup&) const = default;
};

// Lets gtest print a readable difference when two lists do not match. Each wide character is cut
// to a char, which keeps ASCII labels whole.
std::ostream& operator<<(std::ostream& out, const Popup& p) {
    return out << std::string(p.items.begin(), p.items.end()) << " at " << p.x << "," << p.y;
}

// Skips the pop-ups recorded before index first, which lets a test leave out the menus it opened
// on the way into a mode. A first beyond the end gives an empty list.
std::vector<Popup> popupsFrom(const ScriptedHost& host, size_t first) {
    std::vector<Popup> shown;
    std::vector<Recorded> popups = host.eventsOf(Recorded::Popup);
    for (size_t k = first; k < popups.size(); ++k) shown.push_back({popups[k].text, popups[k].position.x, popups[k].position.y});
    return shown;
}

// Whether the marker (bitmap 119, 40 x 40, unscaled) is drawn with its top-left corner at (x, y).
bool markerAt(const std::vector<uint8_t>& screen, int x, int y) {
    int drawn = 0;
    for (int my = 0; my < 40; ++my)
        for (int mx = 0; mx < 40; ++mx) {
            uint32_t colour = bitmapPixel(IDB_PINCH_MARKER, mx, my);
            // Ground pixels are transparent, so whatever picture lies under them is not compared.
            // 0xFF00FF reads the same with red and blue swapped.
            if (colour == 0xFF00FF) continue;
            // screenPixel does no range check, so the whole 40 x 40 square must lie on the
            // surface: y = 280 is the lowest corner that fits, since 280 + 39 = 319.
            if (screenPixel(screen, x + mx, y + my) != colour) return false;
            ++drawn;
        }
    // Without the count, a bitmap of nothing but ground would be found everywhere.
    return drawn > 0;
}

// Returns a copy, so the result keeps its pixels when the program paints again.
std::vector<uint8_t> screenNow() { return {surfacePixels(), surfacePixels() + FRAME_BYTES}; }

// The modes of the stylus table, each reached the way a user reaches it.
enum class Mode { None, Pinch, Facetoy, Placement, FacetoyThenPinch, PlacementThenPinch };

void enter(ScriptedHost& host, Mode mode) {
    PictureBuffer picture = patternPicture();
    // Captured by value: the step runs later, inside runProgram, when enter has returned and its
    // local picture is gone.
    host.then([picture] { installPicture(picture); });
    if (mode == Mode::Facetoy || mode == Mode::FacetoyThenPinch) host.command(ID_FACETOY).dismissPopup();
    if (mode == Mode::Placement || mode == Mode::PlacementThenPinch) {
        // Placement needs the whole chain: Teeth, then a size, then the dialog that follows is
        // answered.
        host.command(ID_FACETOY).choosePopup(ID_TEETH).choosePopup(ID_SIZE_MEDIUM).answerDialog();
    }
    // Twichy comes last, so in the combined modes the other mode is already on when the pinch
    // starts.
    if (mode == Mode::Pinch || mode == Mode::FacetoyThenPinch || mode == Mode::PlacementThenPinch) {
        host.command(ID_TWICHY).answerDialog();
    }
}

struct StylusCase {
    const char* name;
    Mode mode;
    bool down;  // stylus down, else stylus up
    std::vector<Popup> expected;
};

// Shows a failing case by its name; gtest's fallback would print the bytes of the struct.
void PrintTo(const StylusCase& c, std::ostream* out) { *out << c.name; }

class StylusTable : public ::testing::TestWithParam<StylusCase> {};

// One stylus message at (60, 200) in each state, every menu dismissed: the menus open in the
// table's order at their fixed places, and no mode is left.
TEST_P(StylusTable, OpensTheMenusOfEachModeInOrder) {
    const StylusCase& c = GetParam();
    ScriptedHost host;
    enter(host, c.mode);
    size_t popupsBefore = 0;
    // Counted while the script runs, after enter's steps: one menu has opened by then in Facetoy
    // mode, two in placement.
    host.then([&] { popupsBefore = host.eventsOf(Recorded::Popup).size(); });
    if (c.down) host.stylusDown(60, 200);
    else host.stylusUp(60, 200);
    // One dismissal is queued for each menu in the table row, so the script answers exactly the
    // menus the row expects.
    for (size_t k = 0; k < c.expected.size(); ++k) host.dismissPopup();
    // -1 differs from both 0 and 1, so a step that never ran cannot pass for a mode that is off.
    int pinchBefore = -1, facetoyBefore = -1, placementBefore = -1;
    host.then([&] {
        // Despite their names these hold the modes after the stylus message and its dismissed
        // menus, because this step is queued behind them.
        pinchBefore = pinchMode, facetoyBefore = facetoyMode, placementBefore = placementArmed;
    });
    EXPECT_EQ(runProgram(host), 0);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(host.problems.empty()) << host.problems.front();
    EXPECT_EQ(popupsFrom(host, popupsBefore), c.expected);
    EXPECT_EQ(lastTap.x, 60);
    EXPECT_EQ(lastTap.y, 200);
    bool pinch = c.mode == Mode::Pinch || c.mode == Mode::FacetoyThenPinch || c.mode == Mode::PlacementThenPinch;
    bool facetoy = c.mode == Mode::Facetoy || c.mode == Mode::FacetoyThenPinch;
    bool placement = c.mode == Mode::Placement || c.mode == Mode::PlacementThenPinch;
    EXPECT_EQ(pinchBefore, pinch ? 1 : 0);
    EXPECT_EQ(facetoyBefore, facetoy ? 1 : 0);
    EXPECT_EQ(placementBefore, placement ? 1 : 0);
    EXPECT_EQ(overlayView, placement ? 1 : 0);
}

// With pinch and Facetoy both on, stylus down and stylus up open the same two menus in opposite
// order, so each needs its own row. With placement the order is the same both ways, and as both
// menus are Apply menus only their places tell them apart.
INSTANTIATE_TEST_SUITE_P(
    States, StylusTable,
    ::testing::Values(
        StylusCase{"NoModeDown", Mode::None, true, {}},
        StylusCase{"NoModeUp", Mode::None, false, {}},
        StylusCase{"PinchDown", Mode::Pinch, true, {{APPLY_MENU, 120, 160}}},
        StylusCase{"FacetoyUp", Mode::Facetoy, false, {{FACETOY_MENU, 120, 160}}},
        StylusCase{"PlacementDown", Mode::Placement, true, {{APPLY_MENU, 180, 50}}},
        StylusCase{"PinchAndFacetoyDown", Mode::FacetoyThenPinch, true, {{APPLY_MENU, 120, 160}, {FACETOY_MENU, 120, 160}}},
        StylusCase{"PinchAndFacetoyUp", Mode::FacetoyThenPinch, false, {{FACETOY_MENU, 120, 160}, {APPLY_MENU, 120, 160}}},
        StylusCase{"PinchAndPlacementDown", Mode::PlacementThenPinch, true, {{APPLY_MENU, 120, 160}, {APPLY_MENU, 180, 50}}},
        StylusCase{"PinchAndPlacementUp", Mode::PlacementThenPinch, false, {{APPLY_MENU, 120, 160}, {APPLY_MENU, 180, 50}}}),
    [](const ::testing::TestParamInfo<StylusCase>& info) { return std::string(info.param.name); });

TEST(Facetoy, ATapInFacetoyModeClearsBothChoicesAndKeepsTheMode) {
    ScriptedHost host;
    enter(host, Mode::Facetoy);
    // "&Teeth" then a dismissed size menu: the choice is made, no size yet.
    host.command(ID_FACETOY).choosePopup(ID_TEETH).dismissPopup();
    int teethBefore = 0;
    // Reading the choice before the tap shows that it had been made, so the 0 found at the end is
    // the tap's doing.
    host.then([&] { teethBefore = teethChosen; }).stylusDown(30, 40).dismissPopup();
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_EQ(teethBefore, 1);
    EXPECT_EQ(teethChosen, 0);
    EXPECT_EQ(moustacheChosen, 0);
    EXPECT_EQ(facetoyMode, 1);
}

TEST(Twichy, ShowsItsHelpThenTheMarkerOnceAtItsStartThenOnEachTap) {
    PictureBuffer picture = patternPicture();
    ScriptedHost host;
    std::vector<uint8_t> afterStart;
    host.then([&] { installPicture(picture); })
        .command(ID_ZOOM_OUT)
        .command(ID_TWICHY)
        .answerDialog()
        .then([&] { afterStart = screenNow(); })
        .stylusDown(60, 200)
        .dismissPopup();
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    std::vector<Recorded> dialogs = host.eventsOf(Recorded::Dialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, L"Twichy Help");
    // Behind the dialog: the opened picture, unzoomed, without a marker.
    EXPECT_EQ(0, std::memcmp(dialogs[0].screen.data(), picture.bytes, FRAME_BYTES));
    // The marker's middle lies 20 pixels in from its corner: corner (100, 150) means a pinch
    // around (120, 170), and the tap at (60, 200) puts the corner at (40, 180).
    EXPECT_TRUE(markerAt(afterStart, 100, 150));
    // A dismissed Apply menu: the marker moves to the tap and the mode stays.
    EXPECT_TRUE(markerAt(screenNow(), 40, 180));
    EXPECT_FALSE(markerAt(screenNow(), 100, 150));
    EXPECT_EQ(pinchMode, 1);
    // The picture was zoomed out before Twichy was chosen, so 0 shows that choosing it went back
    // to the plain view.
    EXPECT_EQ(zoomLevel, 0u);
}

// Twichy chosen again before any tap: its help dialog shows the plain picture, not the marker
// at the tap there never was; once it closes the marker is at its start again.
TEST(Twichy, AgainBeforeATapShowsItsHelpOverThePlainPicture) {
    PictureBuffer picture = patternPicture();
    ScriptedHost host;
    std::vector<uint8_t> afterSecondStart;
    host.then([&] { installPicture(picture); })
        .command(ID_TWICHY)
        .answerDialog()
        .command(ID_TWICHY)
        .answerDialog()
        .then([&] { afterSecondStart = screenNow(); });
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    std::vector<Recorded> dialogs = host.eventsOf(Recorded::Dialog);
    ASSERT_EQ(dialogs.size(), 2u);
    for (const Recorded& dialog : dialogs) EXPECT_EQ(0, std::memcmp(dialog.screen.data(), picture.bytes, FRAME_BYTES));
    EXPECT_TRUE(markerAt(afterSecondStart, 100, 150));
    EXPECT_EQ(pinchMode, 1);
}

TEST(Twichy, ApplyPinchesAroundTheTapThatOpenedTheMenu) {
    PictureBuffer picture = patternPicture();
    ScriptedHost host;
    host.then([&] { installPicture(picture); })
        .command(ID_TWICHY)
        .answerDialog()
        .stylusDown(60, 200)
        .choosePopup(ID_APPLY)
        .stylusUp(60, 200);  // after Apply no mode is left: no menu
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_EQ(host.eventsOf(Recorded::Popup).size(), 1u);
    PictureBuffer expected, atMarkerStart;
    pinchWarp(picture, expected, 60, 200);
    // A second warp around the marker's start point, (120, 170). It must differ from the result,
    // or the test could not tell which of the two points was used.
    pinchWarp(picture, atMarkerStart, 120, 170);
    EXPECT_EQ(0, std::memcmp(shownPicture->bytes, expected.bytes, FRAME_BYTES));
    EXPECT_NE(0, std::memcmp(shownPicture->bytes, atMarkerStart.bytes, FRAME_BYTES));
    EXPECT_EQ(0, std::memcmp(resultPicture->bytes, expected.bytes, FRAME_BYTES));
    EXPECT_EQ(0, std::memcmp(sourcePicture->bytes, picture.bytes, FRAME_BYTES));
    EXPECT_EQ(0, std::memcmp(surfacePixels(), expected.bytes, FRAME_BYTES));  // plain view, no marker
    EXPECT_EQ(pinchMode, 0);
    std::vector<Recorded> cursors = host.eventsOf(Recorded::Cursor);
    // The wait cursor goes up once and is taken away once in the whole run.
    ASSERT_EQ(cursors.size(), 2u);
    EXPECT_EQ(cursors[0].value, static_cast<UINT>(CursorShape::Wait));
    EXPECT_EQ(cursors[1].value, static_cast<UINT>(CursorShape::None));
}

std::vector<Recorded> fullScreenEvents(const ScriptedHost& host) {
    std::vector<Recorded> found = host.eventsOf(Recorded::FullScreen);
    // Needs the start-up event to be there, as erase must be given an existing element.
    found.erase(found.begin());  // start-up hides the input-panel button
    return found;
}

TEST(FullScreen, BeforeAnyPictureNothingHappens) {
    ScriptedHost host;
    host.command(ID_FULL_SCREEN);
    runProgram(host);
    EXPECT_TRUE(fullScreenEvents(host).empty());
    EXPECT_TRUE(host.eventsOf(Recorded::WindowMoved).empty());
    EXPECT_TRUE(host.menuBarVisible);
    EXPECT_EQ(fullScreenOn, 0);
}

TEST(FullScreen, ShowsThePictureFullSizeAndTheFirstTapLeavesItAndActsOnTheSameTap) {
    PictureBuffer picture = patternPicture();
    ScriptedHost host;
    int onAfterEntering = 0;
    bool menuBarHidden = false;
    bool fullSizeShown = false;
    host.then([&] { installPicture(picture); })
        .command(ID_ZOOM_OUT)
        .command(ID_FULL_SCREEN)
        .then([&] {
            // Read in the middle of the script, because the tap further on leaves full-screen view
            // again.
            onAfterEntering = fullScreenOn;
            menuBarHidden = !host.menuBarVisible;
            fullSizeShown = std::memcmp(surfacePixels(), picture.bytes, FRAME_BYTES) == 0;
        })
        .command(ID_TWICHY)
        .answerDialog()
        .stylusDown(30, 300)
        .dismissPopup()
        .stylusUp(30, 300)
        .dismissPopup();
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    EXPECT_EQ(onAfterEntering, 1);
    EXPECT_TRUE(menuBarHidden);
    EXPECT_TRUE(fullSizeShown);
    EXPECT_EQ(zoomLevel, 0u);
    std::vector<Recorded> changes = fullScreenEvents(host);
    ASSERT_EQ(changes.size(), 2u);  // in, and out once: the stylus-up finds it already left
    EXPECT_EQ(changes[0].value, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
    EXPECT_EQ(changes[1].value, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON);
    std::vector<Recorded> moves = host.eventsOf(Recorded::WindowMoved);
    ASSERT_EQ(moves.size(), 1u);  // leaving keeps the window at (0, 0, 240, 320)
    EXPECT_EQ(moves[0].rect.left, 0);
    EXPECT_EQ(moves[0].rect.top, 0);
    EXPECT_EQ(moves[0].rect.right, 240);
    EXPECT_EQ(moves[0].rect.bottom, 320);
    EXPECT_TRUE(host.menuBarVisible);
    EXPECT_EQ(fullScreenOn, 0);
    // The stylus-down left the view first, then opened the Apply menu for the same tap.
    size_t leftAt = 0, menuAt = 0;
    for (size_t k = 0; k < host.events.size(); ++k) {
        const Recorded& e = host.events[k];
        // menuAt stays at the first pop-up, with 0 standing for none yet; index 0 cannot be a
        // pop-up because start-up records its own events first.
        if (e.kind == Recorded::FullScreen && e.value == (SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON)) leftAt = k;
        if (e.kind == Recorded::Popup && menuAt == 0) menuAt = k;
    }
    EXPECT_LT(leftAt, menuAt);
    EXPECT_EQ(popupsFrom(host, 0), (std::vector<Popup>{{APPLY_MENU, 120, 160}, {APPLY_MENU, 120, 160}}));
    // The tap at (30, 300) puts the marker's corner at (10, 280), where its last row is the last
    // row of the surface.
    EXPECT_TRUE(markerAt(screenNow(), 10, 280));
}

}  // namespace
