// Command identifiers and the two dispatch tables of the main window.
#pragma once
#include <cstddef>
#include <span>
#include "platform/winapi.h"

constexpr UINT ID_EXIT = 40004;
constexpr UINT ID_OPEN = 40005;
constexpr UINT ID_SAVE = 40010;
constexpr UINT ID_SAVE_FULL_SIZE = 40017;  // "Save &Full Size...", after Save
constexpr UINT ID_ABOUT = 229;
constexpr UINT ID_NEGATIVE = 40011;
constexpr UINT ID_TAWNY = 40019;
constexpr UINT ID_TAWNY_SECOND = 40020;  // no menu item; behaves as Tawny
constexpr UINT ID_SKETCH = 40021;
constexpr UINT ID_TWEENY = 40035;
constexpr UINT ID_CANVAS = 40036;
constexpr UINT ID_GEMBOSS = 40037;
constexpr UINT ID_EMBOSS = 40038;
constexpr UINT ID_OLIFY = 40040;
constexpr UINT ID_ROLLY_POLLY = 40042;
constexpr UINT ID_WATERY = 40043;
constexpr UINT ID_WRIGGLY = 40044;
constexpr UINT ID_TWICHY = 40045;
constexpr UINT ID_OUTLINE = 133;
constexpr UINT ID_FACETOY = 40015;
constexpr UINT ID_FULL_SCREEN = 40009;
constexpr UINT ID_ZOOM_OUT = 230;
constexpr UINT ID_ZOOM_IN = 231;
constexpr UINT ID_TURN_BACKWARD = 232;
constexpr UINT ID_TURN_FORWARD = 233;
constexpr UINT ID_MOUSTACHE = 400;
constexpr UINT ID_TEETH = 401;
constexpr UINT ID_CLOSE_FACETOY = 402;
constexpr UINT ID_SIZE_SMALL = 404;
constexpr UINT ID_SIZE_MEDIUM = 405;
constexpr UINT ID_SIZE_BIG = 406;
constexpr UINT ID_APPLY = 410;
constexpr UINT ID_HELP = 502;

// Menu-bar buttons whose drop-downs hold the File and the effects menus.
constexpr UINT MENU_BAR_FILE_BUTTON = 50;
constexpr UINT MENU_BAR_EFFECTS_BUTTON = 51;

using MessageHandler = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
struct MessageRow {
    UINT message;
    MessageHandler handler;
};

using CommandHandler = LRESULT (*)(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
struct CommandRow {
    UINT id;
    CommandHandler handler;
};

extern const MessageRow WindowMessageTable[8];
// Thirty-three rows; the effects' rows are built from EffectTable (core/effect_table.h).
extern const std::span<const CommandRow> CommandTable;

// The main window's procedure: a search of WindowMessageTable.
LRESULT mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The WM_COMMAND handler: a search of CommandTable; an unknown identifier repaints the window.
// Before a picture is open only Exit, Open, About and Help run; every other command does nothing.
LRESULT onCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
