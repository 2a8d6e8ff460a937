#include "core/commands.h"
#include <array>
#include <iterator>
#include "core/effect_table.h"
#include "core/full_size_recipe.h"
#include "core/state.h"
#include "core/view.h"
#include "effects/tweeny.h"
#include "files/open_save.h"
#include "shell/facetoy.h"
#include "shell/paint.h"
#include "shell/startup.h"
#include "shell/stylus.h"

namespace {

// The command of every effect row: the shared pattern with the row's effect and erase flag, or
// the command of its kind.
LRESULT effectCommand(HWND window, UINT id, LPARAM lParam, UINT notifyCode) {
    const EffectRow& row = *effectOfCommand(id);
    switch (row.kind) {
    case EffectKind::Pattern:
        runEffectCommand(window, row.effect, row.eraseAfter);
        rememberPatternEffect(&row);
        return 0;
    case EffectKind::Fade: return runTweeny(window, id, lParam, notifyCode);
    case EffectKind::Pinch: return startPinchMode(window, id, lParam, notifyCode);
    case EffectKind::MakeUp: return startFacetoy(window, id, lParam, notifyCode);
    }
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

namespace {

// The command table's first rows: the File menu and About.
constexpr CommandRow FILE_ROWS[] = {
    {ID_EXIT, onExitCommand},
    {ID_OPEN, onOpenCommand},
    {ID_SAVE, onSaveCommand},
    {ID_SAVE_FULL_SIZE, onSaveFullSizeCommand},
    {ID_ABOUT, onAboutCommand},
};
// After the effects: the view buttons, the pop-up menus' items and Help.
constexpr CommandRow VIEW_AND_POPUP_ROWS[] = {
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

constexpr size_t effectCommandCount() {
    size_t count = 0;
    for (const EffectRow& row : EffectTable) count += row.secondId != 0 ? 2 : 1;
    return count;
}

constexpr size_t COMMAND_COUNT = std::size(FILE_ROWS) + effectCommandCount() + std::size(VIEW_AND_POPUP_ROWS);

// The file rows, a row for each effect identifier in EffectTable's order, then the rest.
constexpr std::array<CommandRow, COMMAND_COUNT> commandRows() {
    std::array<CommandRow, COMMAND_COUNT> rows{};
    size_t next = 0;
    for (const CommandRow& row : FILE_ROWS) rows[next++] = row;
    for (const EffectRow& effect : EffectTable) {
        rows[next++] = {effect.id, effectCommand};
        if (effect.secondId != 0) rows[next++] = {effect.secondId, effectCommand};
    }
    for (const CommandRow& row : VIEW_AND_POPUP_ROWS) rows[next++] = row;
    return rows;
}

constexpr std::array<CommandRow, COMMAND_COUNT> COMMAND_ROWS = commandRows();

}  // namespace

const std::span<const CommandRow> CommandTable(COMMAND_ROWS);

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
