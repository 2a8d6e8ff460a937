// Zoom-out levels and quarter turns, as the user presses the menu-bar buttons.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include <utility>
#include "core/commands.h"
#include "core/state.h"
#include "core/view.h"
#include "tests/support/program.h"

namespace {

// Pixels are stored blue, green, red, while RGB() takes red first, hence the reversed indices.
uint32_t colourOf(const PictureBuffer& picture, int x, int y) {
    const uint8_t* p = pixelAt(picture, x, y);
    return RGB(p[2], p[1], p[0]);
}

// Runs the presses over the pattern picture and returns it (the result picture before turning).
PictureBuffer press(ScriptedHost& host, std::vector<UINT> commands) {
    // The steps run inside runProgram, not when they are queued, and the first holds `picture` by
    // reference, so the picture has to outlive that call.
    PictureBuffer picture = patternPicture();
    host.then([&] { installPicture(picture); });
    for (UINT id : commands) host.command(id);
    runProgram(host);
    return picture;
}

TEST(Zoom, NinePressesStopAtLevelEightShowing100By96AtTheCentre) {
    ScriptedHost host;
    int updatesAtEight = 0;
    PictureBuffer picture = patternPicture();
    host.then([&] { installPicture(picture); });
    for (int i = 0; i < 8; ++i) host.command(ID_ZOOM_OUT);
    // Steps run in order, so the counter is read between the eighth and ninth presses; a redraw of
    // the same image would show up too.
    host.then([&] { updatesAtEight = host.surfaceUpdates; }).command(ID_ZOOM_OUT);
    runProgram(host);
    EXPECT_EQ(zoomLevel, 8u);
    EXPECT_EQ(host.surfaceUpdates, updatesAtEight);  // the ninth press did nothing
    // The frame squeezed into (70, 112, 100 x 96); black around it.
    EXPECT_EQ(screenPixel(70, 112), colourOf(picture, 1, 1));
    // One screen column covers 240 / 100 = 2.4 source columns. The middle of the first, 0.5 * 2.4
    // = 1.2, falls in column 1 and that of the last, 99.5 * 2.4 = 238.8, in column 238, so the
    // picture's outermost pixels are not the ones expected here.
    EXPECT_EQ(screenPixel(169, 207), colourOf(picture, 238, 318));
    for (auto [x, y] : std::vector<std::pair<int, int>>{{69, 112}, {170, 112}, {70, 111}, {70, 208}, {0, 0}, {239, 319}}) {
        EXPECT_EQ(screenPixel(x, y), 0u) << x << "," << y;
    }
}

TEST(Zoom, EveryLevelIsCentredAndZoomInAtZeroDoesNothing) {
    for (const ZoomRectangle& r : zoomRectangles) {
        EXPECT_EQ(2 * r.left + r.width, 240);
        EXPECT_EQ(2 * r.top + r.height, 320);
    }
    ScriptedHost host;
    // The level goes 1, 0, 0. Zoom stays active at level 0, where the surface has to match the
    // picture byte for byte.
    PictureBuffer picture = press(host, {ID_ZOOM_OUT, ID_ZOOM_IN, ID_ZOOM_IN});
    EXPECT_EQ(zoomLevel, 0u);
    EXPECT_EQ(zoomActive, 1);
    EXPECT_EQ(0, std::memcmp(surfacePixels(), picture.bytes, FRAME_BYTES));
}

TEST(ViewCommands, DoNothingBeforeAPictureIsOpened) {
    ScriptedHost host;
    int updatesBefore = -1;
    host.then([&] { updatesBefore = host.surfaceUpdates; })
        .command(ID_ZOOM_OUT)
        .command(ID_ZOOM_IN)
        .command(ID_TURN_FORWARD)
        .command(ID_TURN_BACKWARD);
    runProgram(host);
    EXPECT_EQ(host.surfaceUpdates, updatesBefore);
    EXPECT_EQ(zoomLevel + zoomActive + turnState + forwardPresses + backwardPresses, 0u);
}

struct TurnCase {
    std::vector<UINT> presses;
    unsigned state;
};

// The TEST_P cases are registered as Presses/Turns, so the plain TEST(Turns, ...) cases form a
// separate suite without this fixture.
class Turns : public ::testing::TestWithParam<TurnCase> {};

TEST_P(Turns, StepFromTheCurrentState) {
    ScriptedHost host;
    press(host, GetParam().presses);
    EXPECT_EQ(turnState, GetParam().state);
}

// States count modulo 4: one step back from 0 gives 3. Without the reset by the effect, the last
// two cases would end in states 3 and 0.
INSTANTIATE_TEST_SUITE_P(
    Presses, Turns,
    ::testing::Values(TurnCase{{ID_TURN_FORWARD}, 1}, TurnCase{{ID_TURN_FORWARD, ID_TURN_FORWARD}, 2},
                      TurnCase{{ID_TURN_FORWARD, ID_TURN_FORWARD, ID_TURN_FORWARD, ID_TURN_FORWARD}, 0},
                      TurnCase{{ID_TURN_BACKWARD}, 3}, TurnCase{{ID_TURN_BACKWARD, ID_TURN_BACKWARD}, 2},
                      TurnCase{{ID_TURN_FORWARD, ID_TURN_BACKWARD}, 0},
                      TurnCase{{ID_TURN_BACKWARD, ID_TURN_FORWARD, ID_TURN_FORWARD}, 1},
                      TurnCase{{ID_TURN_FORWARD, ID_TURN_FORWARD, ID_TURN_BACKWARD, ID_TURN_FORWARD}, 2},
                      // After an effect the first press of either button steps from state 0.
                      TurnCase{{ID_TURN_FORWARD, ID_TURN_FORWARD, ID_NEGATIVE, ID_TURN_FORWARD}, 1},
                      TurnCase{{ID_TURN_FORWARD, ID_NEGATIVE, ID_TURN_BACKWARD}, 3}),
    [](const ::testing::TestParamInfo<TurnCase>& info) {
        // Google Test needs unique names here. A command that is not a turn becomes "Effect", as
        // in FFEffectF, so cases differing only in the effect would clash.
        std::string name;
        for (UINT command : info.param.presses)
            name += command == ID_TURN_FORWARD ? "F" : command == ID_TURN_BACKWARD ? "B" : "Effect";
        return name;
    });

TEST(Turns, FourForwardPressesShowTheUnturnedPicture) {
    ScriptedHost host;
    PictureBuffer picture = press(host, {ID_TURN_FORWARD, ID_TURN_FORWARD, ID_TURN_FORWARD, ID_TURN_FORWARD});
    EXPECT_EQ(0, std::memcmp(shownPicture->bytes, picture.bytes, FRAME_BYTES));
    EXPECT_EQ(0, std::memcmp(surfacePixels(), picture.bytes, FRAME_BYTES));
}

// Where pixel (row, column) of the result lands in each turn state.
struct Landing {
    unsigned state;
    int fromRow, fromColumn, toRow, toColumn;
};

// Every corner of the top square goes round the square: clockwise in state 1, anticlockwise in
// state 3, so nothing shown is ever mirrored.
TEST(Turns, MovePixelsAsAQuarterTurnEitherWayOrAHalfTurn) {
    // State 1 takes (row, column) to (40 + column, 239 - row), so (100, 30) lands at (70, 139).
    // State 3 takes it to (279 - column, row), here (249, 100). State 2 turns the whole frame:
    // (319 - row, 239 - column).
    const Landing landings[] = {
        {1, 0, 0, 40, 239},   {1, 0, 239, 279, 239}, {1, 239, 239, 279, 0}, {1, 239, 0, 40, 0},
        {1, 100, 30, 70, 139},
        {2, 0, 0, 319, 239},  {2, 319, 239, 0, 0},   {2, 10, 20, 309, 219},
        {3, 0, 0, 279, 0},    {3, 0, 239, 40, 0},    {3, 239, 239, 40, 239}, {3, 239, 0, 279, 239},
        {3, 100, 30, 249, 100},
    };
    PictureBuffer picture = patternPicture();  // every pixel, and so every corner, differs
    resetProgram();
    installPicture(picture);
    for (const Landing& l : landings) {
        // The argument is the state to show, not a step: each turn starts from the result picture,
        // so the turns do not add up.
        turnPicture(l.state);
        EXPECT_EQ(colourOf(*shownPicture, l.toColumn, l.toRow), colourOf(picture, l.fromColumn, l.fromRow))
            << "state " << l.state << " from " << l.fromRow << "," << l.fromColumn;
    }
}

// State 3 turned back by state 1 (and the other way round) gives the top square unchanged.
TEST(Turns, QuarterTurnsEitherWayUndoEachOther) {
    const PictureBuffer picture = patternPicture();
    for (auto [first, second] : {std::pair{1u, 3u}, std::pair{3u, 1u}}) {
        resetProgram();
        installPicture(picture);
        turnPicture(first);
        // The turned square sits in rows 40 to 279, but a quarter turn reads rows 0 to 239 of the
        // result, so it moves up 40 rows first. This overwrites the result, which is why each
        // round installs the picture again.
        std::memcpy(resultPicture->bytes, shownPicture->bytes + 40 * FRAME_ROW_BYTES, 240 * FRAME_ROW_BYTES);
        turnPicture(second);
        EXPECT_EQ(0, std::memcmp(shownPicture->bytes + 40 * FRAME_ROW_BYTES, picture.bytes, 240 * FRAME_ROW_BYTES))
            << first << " then " << second;
    }
}

TEST(Turns, QuarterTurnsHaveGreyBandsOfExactlyFortyRows) {
    PictureBuffer picture = patternPicture();
    resetProgram();
    installPicture(picture);
    for (unsigned state : {1u, 3u}) {
        turnPicture(state);
        for (int y = 0; y < FRAME_HEIGHT; ++y) {
            bool band = y < 40 || y >= 280;
            bool allGrey = true;
            for (int i = 0; i < FRAME_ROW_BYTES; ++i) allGrey = allGrey && shownPicture->bytes[y * FRAME_ROW_BYTES + i] == 70;
            // The comparison works both ways: a row between the bands must hold at least one byte
            // other than 70.
            EXPECT_EQ(allGrey, band) << "state " << state << " row " << y;
        }
    }
}

TEST(Turns, SurviveOpenAndTheNextPressStepsFromTheOldState) {
    ScriptedHost host;
    PictureBuffer first = patternPicture();
    PictureBuffer second = patternPicture();
    // XOR with a nonzero value changes every byte, so the last check can tell which picture was
    // turned.
    for (uint8_t& b : second.bytes) b = static_cast<uint8_t>(b ^ 0x5A);
    host.then([&] { installPicture(first); })
        .command(ID_TURN_FORWARD)
        .command(ID_TURN_FORWARD)
        .then([&] {
            // What Open does to the view: a new picture, shown unturned, zoom off.
            installPicture(second);
            zoomActive = 0;
        })
        .command(ID_TURN_FORWARD);
    runProgram(host);
    // State 2 outlives the new picture although that is shown unturned, so one press gives 3,
    // where the result's (0, 0) lands at row 279, column 0.
    EXPECT_EQ(turnState, 3u);
    EXPECT_EQ(colourOf(*shownPicture, 0, 279), colourOf(second, 0, 0));
}

TEST(Turns, ZoomShowsTheTurnedPictureShrunk) {
    ScriptedHost host;
    press(host, {ID_TURN_FORWARD, ID_ZOOM_OUT, ID_ZOOM_OUT, ID_ZOOM_OUT, ID_ZOOM_OUT, ID_ZOOM_OUT, ID_ZOOM_OUT,
                 ID_ZOOM_OUT, ID_ZOOM_OUT});
    EXPECT_EQ(screenPixel(70, 112), colourOf(*shownPicture, 1, 1));  // a grey band pixel
    // Names the grey outright, since the check above would hold for a band of another colour.
    EXPECT_EQ(screenPixel(70, 112), RGB(70, 70, 70));
}

}  // namespace
