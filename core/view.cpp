#include "core/view.h"
#include <cstring>
#include "core/effect_command.h"
#include "core/full_size_recipe.h"
#include "core/state.h"

const ZoomRectangle zoomRectangles[9] = {
    {0, 0, 240, 320},   {5, 8, 230, 304},   {10, 16, 220, 288}, {20, 32, 200, 256}, {30, 48, 180, 224},
    {40, 64, 160, 192}, {50, 80, 140, 160}, {60, 96, 120, 128}, {70, 112, 100, 96},
};

namespace {

constexpr int SQUARE = FRAME_WIDTH;  // turns show the top 240 x 240 square
constexpr int BAND_ROWS = 40;
constexpr uint8_t BAND_GREY = 70;

// States 1 and 3 turn the top square a quarter turn into rows 40..279, clockwise or
// anticlockwise: pixel (r, c) goes to (40 + c, 239 - r) or to (40 + 239 - c, r), as (row, column).
// Walking along a source row therefore walks down (clockwise) or up a destination column.
void turnSquare(const PictureBuffer& from, PictureBuffer& to, bool clockwise) {
    const int step = clockwise ? FRAME_ROW_BYTES : -FRAME_ROW_BYTES;
    for (int r = 0; r < SQUARE; ++r) {
        const uint8_t* in = pixelAt(from, 0, r);
        uint8_t* out = clockwise ? pixelAt(to, SQUARE - 1 - r, BAND_ROWS) : pixelAt(to, r, BAND_ROWS + SQUARE - 1);
        for (int c = 0; c < SQUARE; ++c, in += 3, out += step) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    std::memset(to.bytes, BAND_GREY, BAND_ROWS * FRAME_ROW_BYTES);
    std::memset(to.bytes + FRAME_BYTES - BAND_ROWS * FRAME_ROW_BYTES, BAND_GREY, BAND_ROWS * FRAME_ROW_BYTES);
}

void halfTurn(const PictureBuffer& from, PictureBuffer& to) {
    constexpr int PIXELS = FRAME_WIDTH * FRAME_HEIGHT;
    for (int k = 0; k < PIXELS; ++k) {
        std::memcpy(to.bytes + 3 * (PIXELS - 1 - k), from.bytes + 3 * k, 3);
    }
}

LRESULT changeZoom(HWND window, int step) {
    zoomLevel += step;
    zoomActive = 1;
    repaintNow(window, TRUE);
    return 0;
}

}  // namespace

void turnPicture(unsigned state) {
    switch (state) {
        case 0: std::memcpy(shownPicture->bytes, resultPicture->bytes, FRAME_BYTES); break;
        case 1: turnSquare(*resultPicture, *shownPicture, true); break;
        case 2: halfTurn(*resultPicture, *shownPicture); break;
        case 3: turnSquare(*resultPicture, *shownPicture, false); break;
        default: break;
    }
}

void applyTurn(HWND window) {
    if (pictureLoaded != 1) return;
    turnPicture(turnState);
    rememberTurn(turnState);
    repaintNow(window, TRUE);
}

LRESULT zoomOut(HWND window, UINT, LPARAM, UINT) {
    if (pictureLoaded != 1 || zoomLevel == 8) return 0;
    return changeZoom(window, 1);
}

LRESULT zoomIn(HWND window, UINT, LPARAM, UINT) {
    if (pictureLoaded != 1 || zoomLevel == 0) return 0;
    return changeZoom(window, -1);
}

namespace {

// One turn button's counters, and the state each of its presses steps to. Each button counts its
// own presses and remembers its last state; the other button's base is set to the new state, so
// both always step from what is shown.
struct TurnButton {
    int32_t& presses;
    int& last;
    int& base;
    const int (&step)[4];
};

constexpr int BACKWARD_STEP[4] = {3, 0, 1, 2};
constexpr int FORWARD_STEP[4] = {1, 2, 3, 0};

// A press of `pressed`: the first press steps from its base, later ones from its last state.
// The other button's presses start again, and its base becomes the new state.
LRESULT pressTurnButton(HWND window, TurnButton pressed, TurnButton other) {
    if (pictureLoaded != 1) return 0;
    int32_t presses = pressed.presses;
    other.presses = 0;
    int from = pressed.base;
    if (presses >= 1) {
        from = pressed.last;
        pressed.base = pressed.last;
    }
    turnState = pressed.step[from & 3];
    pressed.last = static_cast<int>(turnState);
    pressed.presses = presses + 1;
    other.base = static_cast<int>(turnState);
    applyTurn(window);
    repaintNow(window, TRUE);
    return 0;
}

}  // namespace

LRESULT turnBackward(HWND window, UINT, LPARAM, UINT) {
    return pressTurnButton(window, {backwardPresses, backwardLast, backwardBase, BACKWARD_STEP},
                           {forwardPresses, forwardLast, forwardBase, FORWARD_STEP});
}

LRESULT turnForward(HWND window, UINT, LPARAM, UINT) {
    return pressTurnButton(window, {forwardPresses, forwardLast, forwardBase, FORWARD_STEP},
                           {backwardPresses, backwardLast, backwardBase, BACKWARD_STEP});
}
