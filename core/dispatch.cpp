#include "core/commands.h"
#include "core/effect_command.h"
#include "core/state.h"
#include "core/view.h"
#include "effects/canvas.h"
#include "effects/emboss.h"
#include "effects/gemboss.h"
#include "effects/negative.h"
#include "effects/olify.h"
#include "effects/outline.h"
#include "effects/rolly_polly.h"
#include "effects/sketch.h"
#include "effects/tawny.h"
#include "effects/tweeny.h"
#include "effects/watery.h"
#include "effects/wriggly.h"
#include "files/open_save.h"
#include "shell/facetoy.h"
#include "shell/paint.h"
#include "shell/startup.h"
#include "shell/stylus.h"

namespace {

// An effect command: the shared pattern with the effect and its erase flag for the last repaint.
template <EffectProc effect, int eraseAfter>
LRESULT effectCommand(HWND window, UINT, LPARAM, UINT) {
    runEffectCommand(window, effect, eraseAfter);
    return 0;
}

// The commands that work before a picture is open. Every other command (Save, the effects, the
// view and the make-up commands) reads the picture buffers and so does nothing until Open has
// loaded one, however it arrives: menu, shortcut or a posted message.
const UINT COMMANDS_WITHOUT_PICTURE[] = {ID_EXIT, ID_OPEN, ID_ABOUT, ID_HELP};

bool needsPicture(UINT id) {
    for (UINT free : COMMANDS_WITHOUT_PICTURE) {
        if (free == id) return false;
    }
    return true;
}

}  // namespace

const MessageRow WindowMessageTable[8] = {
    {WM_CREATE, onCreate},
    {WM_CLOSE, showStartScreens},
    {WM_COMMAND, onCommand},
    {WM_PAINT, paintWindow},
    {WM_LBUTTONUP, onStylusUp},
    {WM_LBUTTONDOWN, onStylusDown},
    {WM_DESTROY, onDestroy},
    {WM_DROPFILES, onDropFiles},
};

const CommandRow CommandTable[32] = {
    {ID_EXIT, onExitCommand},
    {ID_OPEN, onOpenCommand},
    {ID_SAVE, onSaveCommand},
    {ID_ABOUT, onAboutCommand},
    {ID_NEGATIVE, effectCommand<negativeEffect, 1>},
    {ID_TAWNY, effectCommand<tawnyEffect, 0>},
    {ID_TAWNY_SECOND, effectCommand<tawnyEffect, 0>},
    {ID_SKETCH, effectCommand<sketchEffect, 0>},
    {ID_TWEENY, runTweeny},
    {ID_CANVAS, effectCommand<canvasEffect, 0>},
    {ID_GEMBOSS, effectCommand<gembossEffect, 0>},
    {ID_EMBOSS, effectCommand<embossEffect, 0>},
    {ID_OLIFY, effectCommand<olifyEffect, 1>},
    {ID_ROLLY_POLLY, effectCommand<rollyPollyEffect, 1>},
    {ID_WATERY, effectCommand<wateryEffect, 1>},
    {ID_WRIGGLY, effectCommand<wrigglyEffect, 1>},
    {ID_TWICHY, startPinchMode},
    {ID_OUTLINE, effectCommand<outlineEffect, 0>},
    {ID_FACETOY, startFacetoy},
    {ID_FULL_SCREEN, enterFullScreen},
    {ID_ZOOM_OUT, zoomOut},
    {ID_ZOOM_IN, zoomIn},
    {ID_TURN_BACKWARD, turnBackward},
    {ID_TURN_FORWARD, turnForward},
    {ID_MOUSTACHE, chooseMoustache},
    {ID_TEETH, chooseTeeth},
    {ID_CLOSE_FACETOY, closeFacetoy},
    {ID_SIZE_SMALL, chooseSize},
    {ID_SIZE_MEDIUM, chooseSize},
    {ID_SIZE_BIG, chooseSize},
    {ID_APPLY, applyCommand},
    {ID_HELP, onHelpCommand},
};

LRESULT mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    for (const MessageRow& row : WindowMessageTable) {
        if (row.message == message) return row.handler(window, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT onCommand(HWND window, UINT, WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    for (const CommandRow& row : CommandTable) {
        if (row.id != id) continue;
        if (pictureLoaded != 1 && needsPicture(id)) return 0;
        return row.handler(window, id, lParam, HIWORD(wParam));
    }
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    return 0;
}
