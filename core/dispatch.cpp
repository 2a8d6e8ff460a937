#include "core/commands.h"
#include "core/effect_command.h"
#include "core/view.h"
#include "effects/negative.h"
#include "shell/paint.h"
#include "shell/startup.h"

namespace {

// Commands and messages whose features are not in the program yet: they change nothing.
LRESULT placeholderCommand(HWND, UINT, LPARAM, UINT) { return 0; }
LRESULT placeholderMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

LRESULT onNegativeCommand(HWND window, UINT, LPARAM, UINT) {
    runEffectCommand(window, negativeEffect, 1);
    return 0;
}

}  // namespace

const MessageRow WindowMessageTable[7] = {
    {WM_CREATE, onCreate},
    {WM_CLOSE, showStartScreens},
    {WM_COMMAND, onCommand},
    {WM_PAINT, paintWindow},
    {WM_LBUTTONUP, placeholderMessage},
    {WM_LBUTTONDOWN, placeholderMessage},
    {WM_DESTROY, onDestroy},
};

const CommandRow CommandTable[32] = {
    {ID_EXIT, onExitCommand},
    {ID_OPEN, placeholderCommand},
    {ID_SAVE, placeholderCommand},
    {ID_ABOUT, onAboutCommand},
    {ID_NEGATIVE, onNegativeCommand},
    {ID_TAWNY, placeholderCommand},
    {ID_TAWNY_SECOND, placeholderCommand},
    {ID_SKETCH, placeholderCommand},
    {ID_TWEENY, placeholderCommand},
    {ID_CANVAS, placeholderCommand},
    {ID_GEMBOSS, placeholderCommand},
    {ID_EMBOSS, placeholderCommand},
    {ID_OLIFY, placeholderCommand},
    {ID_ROLLY_POLLY, placeholderCommand},
    {ID_WATERY, placeholderCommand},
    {ID_WRIGGLY, placeholderCommand},
    {ID_TWICHY, placeholderCommand},
    {ID_OUTLINE, placeholderCommand},
    {ID_FACETOY, placeholderCommand},
    {ID_FULL_SCREEN, placeholderCommand},
    {ID_ZOOM_OUT, zoomOut},
    {ID_ZOOM_IN, zoomIn},
    {ID_TURN_BACKWARD, turnBackward},
    {ID_TURN_FORWARD, turnForward},
    {ID_MOUSTACHE, placeholderCommand},
    {ID_TEETH, placeholderCommand},
    {ID_CLOSE_FACETOY, placeholderCommand},
    {ID_SIZE_SMALL, placeholderCommand},
    {ID_SIZE_MEDIUM, placeholderCommand},
    {ID_SIZE_BIG, placeholderCommand},
    {ID_APPLY, placeholderCommand},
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
        if (row.id == id) return row.handler(window, id, lParam, HIWORD(wParam));
    }
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    return 0;
}
