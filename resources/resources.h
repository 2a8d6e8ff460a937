// The program's resources: menus, the menu-bar description, dialogs, strings and bitmaps.
#pragma once
#include "platform/resource_types.h"

// Handed to WinMain as the module instance; resources are found through it.
extern const ResourceSet programResources;

// Resource numbers the program uses.
constexpr UINT IDM_MAIN_MENU = 152;
constexpr UINT IDR_MENU_BAR = 190;
constexpr UINT IDB_BUTTON_STRIP = 134;
constexpr UINT IDM_FACETOY_POPUP = 403;
constexpr UINT IDM_APPLY_POPUP = 409;
constexpr UINT IDM_SIZE_POPUP = 412;
constexpr UINT IDB_START_FIRST = 113;
constexpr UINT IDB_START_SECOND = 114;
constexpr UINT IDB_START_THIRD = 120;
constexpr UINT IDB_IDLE_BACKGROUND = 115;
constexpr UINT IDB_TEETH = 116;
constexpr UINT IDB_MOUSTACHE = 117;
constexpr UINT IDB_PINCH_MARKER = 119;
constexpr UINT IDS_FILE = 256;
constexpr UINT IDS_ZENVARI = 257;
constexpr UINT IDS_HELP = 265;
