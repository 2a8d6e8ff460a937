/*
 * Holds the one definition of each editing variable and the reset that a second run in the same
 * process relies on. Start values stand both here and in resetProgramState, so a variable added or
 * changed in one place needs the same in the other, or it carries over into the next run.
 */
#include "core/state.h"
#include "core/full_size_recipe.h"
#include "core/memory.h"

PictureBuffer* sourcePicture = nullptr;
PictureBuffer* shownPicture = nullptr;
PictureBuffer* resultPicture = nullptr;
int32_t pictureWidth = FRAME_WIDTH;
int32_t pictureHeight = FRAME_HEIGHT;
HWND mainWindow = nullptr;
HINSTANCE appInstance = nullptr;
HWND menuBar = nullptr;
int pictureLoaded = 0;
RECT repaintRect = {0, 0, 0, 0};
POINT lastTap = {0, 0};
// zoomOut stops at 8 and zoomIn at 0, so this unsigned level never wraps.
unsigned zoomLevel = 0;
int zoomActive = 0;
unsigned turnState = 0;
// With 0 presses a button steps from its base, otherwise from its last state. One forward press
// from 0 sets turnState, forwardLast and backwardBase to 1; a backward press then returns to 0.
int32_t forwardPresses = 0;
int32_t backwardPresses = 0;
int forwardLast = 0;
int forwardBase = 0;
int backwardLast = 0;
int backwardBase = 0;
int fullScreenOn = 0;
int pinchMode = 0;
int markerAtStart = 0;
int facetoyMode = 0;
int moustacheChosen = 0;
int teethChosen = 0;
int overlaySmall = 0;
int overlayMedium = 0;
int overlayBig = 0;
int overlayPreview = 0;
int placementArmed = 0;
int overlayView = 0;
int secondPictureLoad = 0;

void resetProgramState() {
    freePicture(sourcePicture);
    freePicture(shownPicture);
    freePicture(resultPicture);
    pictureWidth = FRAME_WIDTH;
    pictureHeight = FRAME_HEIGHT;
    mainWindow = nullptr;
    appInstance = nullptr;
    menuBar = nullptr;
    pictureLoaded = 0;
    repaintRect = {0, 0, 0, 0};
    lastTap = {0, 0};
    zoomLevel = turnState = 0;
    zoomActive = 0;
    forwardPresses = backwardPresses = 0;
    forwardLast = forwardBase = backwardLast = backwardBase = 0;
    fullScreenOn = pinchMode = markerAtStart = 0;
    facetoyMode = moustacheChosen = teethChosen = 0;
    overlaySmall = overlayMedium = overlayBig = overlayPreview = 0;
    placementArmed = overlayView = secondPictureLoad = 0;
    forgetFullSizeRecipes();
}
