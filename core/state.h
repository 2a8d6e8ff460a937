// The editing state: process-wide variables owned by the window thread.
// Every flag is an int holding 0 or 1; everything starts at 0 or null.
#pragma once
#include "core/picture.h"
#include "platform/winapi.h"

// The three picture buffers (null until the first picture is opened).
extern PictureBuffer* sourcePicture;  // the loaded picture, fitted to the frame
extern PictureBuffer* shownPicture;   // what painting shows and saving writes
extern PictureBuffer* resultPicture;  // the last finished result; the turns read it

// The size of the picture a reader is decoding; 240 x 320 at every other time.
extern int32_t pictureWidth;
extern int32_t pictureHeight;

extern HWND mainWindow;
extern HINSTANCE appInstance;
extern HWND menuBar;

extern int pictureLoaded;
extern RECT repaintRect;
extern POINT lastTap;

extern unsigned zoomLevel;  // 0..8
extern int zoomActive;
extern unsigned turnState;  // 0..3
extern int32_t forwardPresses;
extern int32_t backwardPresses;
extern int forwardLast;
extern int forwardBase;
extern int backwardLast;
extern int backwardBase;

extern int fullScreenOn;
extern int pinchMode;
extern int markerAtStart;

extern int facetoyMode;
extern int moustacheChosen;
extern int teethChosen;
extern int overlaySmall;
extern int overlayMedium;
extern int overlayBig;
extern int overlayPreview;
extern int placementArmed;
extern int overlayView;

extern int secondPictureLoad;

// Frees the pictures and puts every variable above back to its start value (for a fresh run
// inside one process, as the tests and the batch tool do).
void resetProgramState();
