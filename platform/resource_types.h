// How a module's resources are laid out: constant tables the platform reads by number or name.
#pragma once
#include <cstddef>
#include "platform/winapi.h"

// One line of a menu resource, in order; `depth` 0 is the top level, a pop-up's items follow it
// one level deeper. `flags` combine MF_POPUP, MF_GRAYED and MF_SEPARATOR.
struct MenuEntry {
    int depth;
    const WCHAR* text;
    UINT id;
    UINT flags;
};
struct MenuResource {
    UINT id;
    const MenuEntry* entries;
    size_t count;
};
// A menu-bar description: the menu's number, the button count, then seven words per button.
struct MenuBarResource {
    UINT id;
    const WORD* words;
    size_t count;
};
// A bitmap resource: the bytes of a BMP file (8 bits with a palette, or 24 bits).
struct BitmapResource {
    UINT id;
    const BYTE* bytes;
    size_t size;
};
struct StringResource {
    UINT id;
    const WCHAR* text;
};
// A dialog with one static text and no buttons; sizes are in dialog units.
struct DialogTemplate {
    const WCHAR* name;
    DWORD style;
    short x, y, cx, cy;
    const WCHAR* caption;
    const WCHAR* fontName;
    WORD fontSize;
    short textX, textY, textCx, textCy;
    const WCHAR* text;  // lines separated by '\n'
};

struct ResourceSet {
    const MenuResource* menus;
    size_t menuCount;
    const MenuBarResource* menuBars;
    size_t menuBarCount;
    const BitmapResource* bitmaps;
    size_t bitmapCount;
    const StringResource* strings;
    size_t stringCount;
    const DialogTemplate* dialogs;
    size_t dialogCount;
};

// Dialog styles as the resources give them.
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
