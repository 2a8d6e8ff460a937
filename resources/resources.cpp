/*
 * Holds the program's menus, menu bar, strings and dialogs as constant tables and gathers them
 * into programResources. That set stores pointers and counts rather than copies, and the tables
 * live as long as the program. Entries refer to each other by number or name, so an identifier
 * changed in one table must also change where it is used.
 */
#include "resources/resources.h"
#include "core/commands.h"

namespace {

constexpr UINT GRAYED = MF_GRAYED;

// Rows starting with 0 open a drop-down and the rows starting with 1 after them are its items, so
// order matters. Grayed items start out disabled.
const MenuEntry mainMenu[] = {
    {0, L"&Menu1", 0, MF_POPUP},
    {1, L"Open", ID_OPEN, 0},
    {1, L"Save", ID_SAVE, GRAYED},
    {1, L"Save &Full Size...", ID_SAVE_FULL_SIZE, GRAYED},
    {1, L"", 0, MF_SEPARATOR},
    {1, L"Exit", ID_EXIT, 0},
    {0, L"&Menu2", 0, MF_POPUP},
    {1, L"&Negative", ID_NEGATIVE, GRAYED},
    {1, L"&Tawny", ID_TAWNY, GRAYED},
    {1, L"&Sketch", ID_SKETCH, GRAYED},
    {1, L"&Tweeny", ID_TWEENY, GRAYED},
    {1, L"&Canvas", ID_CANVAS, GRAYED},
    {1, L"&Gemboss", ID_GEMBOSS, GRAYED},
    {1, L"&Emboss", ID_EMBOSS, GRAYED},
    {1, L"&Outline", ID_OUTLINE, GRAYED},
    {1, L"&Olify", ID_OLIFY, GRAYED},
    {1, L"&Rolly-Polly", ID_ROLLY_POLLY, GRAYED},
    {1, L"&Watery", ID_WATERY, GRAYED},
    {1, L"&Wriggly", ID_WRIGGLY, GRAYED},
    {1, L"&Twichy", ID_TWICHY, GRAYED},
    {1, L"&Facetoy", ID_FACETOY, GRAYED},
    {0, L"&Menu3", 0, MF_POPUP},
    {1, L"&About...", ID_ABOUT, 0},
    {1, L"&Help...", ID_HELP, 0},
};

const MenuEntry facetoyPopup[] = {
    {0, L"&File", 0, MF_POPUP},
    {1, L"&Mustach", ID_MOUSTACHE, 0},
    {1, L"&Teeth", ID_TEETH, 0},
    {1, L"&Close", ID_CLOSE_FACETOY, 0},
};

const MenuEntry applyPopup[] = {
    {0, L"&File", 0, MF_POPUP},
    {1, L"&Apply", ID_APPLY, 0},
    {1, L"&Close", ID_CLOSE_FACETOY, GRAYED},
};

// chooseSize uses id - ID_SIZE_SMALL as an index into its size flags, so the three commands must
// stay consecutive in this order: Medium, 405 - 404, gives 1.
const MenuEntry sizePopup[] = {
    {0, L"&File", 0, MF_POPUP},
    {1, L"&Small", ID_SIZE_SMALL, 0},
    {1, L"&Medium", ID_SIZE_MEDIUM, 0},
    {1, L"&Big", ID_SIZE_BIG, 0},
};

// N is deduced from the array, so the stored count follows the table when rows are added;
// sizePopup gives 4.
template <size_t N>
constexpr MenuResource menu(UINT id, const MenuEntry (&entries)[N]) {
    return {id, entries, N};
}

const MenuResource menus[] = {
    menu(IDM_MAIN_MENU, mainMenu),
    menu(IDM_FACETOY_POPUP, facetoyPopup),
    menu(IDM_APPLY_POPUP, applyPopup),
    menu(IDM_SIZE_POPUP, sizePopup),
};

// Three drop-down buttons with labels, then five image buttons from the strip.
constexpr WORD DROPDOWN = TBSTYLE_DROPDOWN + TBSTYLE_AUTOSIZE;
// Two leading words, the menu's number and the button count, then seven words per button: 2 + 8 *
// 7 = 58 words. Adding a button means raising the 8 as well, since nothing derives it.
const WORD menuBarWords[] = {
    IDM_MAIN_MENU, 8,
    I_IMAGENONE, 50, TBSTATE_ENABLED, DROPDOWN, IDS_FILE, 0, 0,
    I_IMAGENONE, 51, TBSTATE_ENABLED, DROPDOWN, IDS_ZENVARI, 0, 1,
    I_IMAGENONE, ID_ABOUT, TBSTATE_ENABLED, DROPDOWN, IDS_HELP, 0, 2,
    4, ID_FULL_SCREEN, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, 0, 260, 4,
    1, ID_ZOOM_OUT, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, 0, 260, 1,
    0, ID_ZOOM_IN, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, 0, 260, 0,
    2, ID_TURN_BACKWARD, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, 0, 260, 2,
    3, ID_TURN_FORWARD, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, 0, 260, 3,
};

const MenuBarResource menuBars[] = {
    {IDR_MENU_BAR, menuBarWords, sizeof(menuBarWords) / sizeof(WORD)},
};

// The labels of the three drop-down buttons, which name them by these numbers in menuBarWords.
const StringResource strings[] = {
    {IDS_FILE, L"File"},
    {IDS_ZENVARI, L"Zenvari"},
    {IDS_HELP, L"Help"},
};

constexpr DWORD DIALOG_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;

const WCHAR tapHelpText[] =
    L"  Select the Position With Stylus  \n"
    L"where you want to add effect \n"
    L"Then,Click 'Apply' and enjoy the Effect!!!!";

// Dialogs are asked for by the name in the first column, as chooseSize does with FACETOY_DLG, so
// renaming one means changing its callers. Adjacent literals join into one text, with line breaks
// only where \n is written.
const DialogTemplate dialogs[] = {
    {L"ABOUT", DIALOG_STYLE, 10, 10, 120, 45, L"About Us", L"System", 8, 5, 5, 100, 38,
     L"Zenvari, by the Zenvari team\n"
     L"Photo effects, Version 2.1"},
    {L"HELP_ZENVA", DIALOG_STYLE, 10, 10, 120, 100, L"Zenvari Help", L"System", 7, 5, 5, 110, 80,
     L" Select Any.JPEG/BMP Images by selecting \n"
     L"File -->Open. \n"
     L"Apply Effects  by selecting \n"
     L"Zenvari-->Effects. \n"
     L"Save the images  \n"
     L"by selecting \n"
     L"File -->Save( .JPEG or BMP) \n"
     L"Note:No saving option for Tweeny effect"},
    {L"PINCH_DLG", DIALOG_STYLE, 10, 10, 110, 40, L"Twichy Help", L"System", 8, 5, 5, 110, 35, tapHelpText},
    {L"FACETOY_DLG", DIALOG_STYLE, 10, 10, 110, 40, L"Facetoy Help", L"System", 8, 5, 5, 110, 35, tapHelpText},
};

}  // namespace

// Declared outside the unnamed namespace to get external linkage; inside it, the names would mean
// separate arrays private to this file.
extern const BitmapResource embeddedBitmaps[];
extern const size_t embeddedBitmapCount;

// The header's extern declaration gives this constant external linkage, which a const at namespace
// scope lacks by default. The menu bar count is written out as 1, so a second menu bar needs it
// changed by hand.
const ResourceSet programResources = {
    menus, sizeof(menus) / sizeof(menus[0]),
    menuBars, 1,
    embeddedBitmaps, embeddedBitmapCount,
    strings, sizeof(strings) / sizeof(strings[0]),
    dialogs, sizeof(dialogs) / sizeof(dialogs[0]),
};
