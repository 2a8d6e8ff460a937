// Reading a module's resources: menus, strings, bitmaps and dialogs.
#include <cstring>
#include <cwchar>
#include "platform/gdi_internal.h"
#include "platform/resource_types.h"

namespace {

// The number travels in the pointer value itself, so callers check IS_INTRESOURCE before asking
// for it.
UINT resourceNumber(const WCHAR* name) { return static_cast<UINT>(reinterpret_cast<uintptr_t>(name)); }

// Turns the flat entry list into a tree. All levels of the recursion advance the same `index`, so
// after a pop-up is built its parent carries on behind the pop-up's last item. Depths 0, 1, 1, 0
// give two top items, the first holding two. The caller owns the result.
Menu* buildMenu(const MenuEntry* entries, size_t count, size_t& index, int depth) {
    auto* menu = new Menu;
    while (index < count && entries[index].depth == depth) {
        const MenuEntry& entry = entries[index++];
        MenuItem item;
        item.text = entry.text ? entry.text : L"";
        item.id = entry.id;
        item.flags = entry.flags;
        if (entry.flags & MF_POPUP) item.popup = buildMenu(entries, count, index, depth + 1);
        menu->items.push_back(item);
    }
    return menu;
}

// Puts little-endian bytes together one at a time, so alignment and host byte order don't matter;
// the top byte is widened first to keep the shift out of the sign bit.
uint32_t readU32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t readU16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Turns a BMP file image (8 bits with a palette, or 24 bits) into a 24-bit bitmap.
HBITMAP decodeBitmapResource(const BitmapResource& resource) {
    const BYTE* file = resource.bytes;
    // 54 bytes are the 14-byte file header and a 40-byte info header, which covers the fixed
    // fields read below.
    if (resource.size < 54 || file[0] != 'B' || file[1] != 'M') return nullptr;
    uint32_t dataOffset = readU32(file + 10);
    uint32_t headerSize = readU32(file + 14);
    auto width = static_cast<int32_t>(readU32(file + 18));
    auto height = static_cast<int32_t>(readU32(file + 22));
    int bits = readU16(file + 28);
    // A negative height marks rows stored from the top down; otherwise the file's first row is the
    // bottom one.
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || (bits != 8 && bits != 24)) return nullptr;
    // Rows are padded to four bytes: 5 pixels take 8 bytes at 8 bits, and 16 instead of 15 at 24
    // bits.
    size_t stride = (static_cast<size_t>(width) * bits / 8 + 3) / 4 * 4;
    if (dataOffset + stride * height > resource.size) return nullptr;
    const BYTE* palette = file + 14 + headerSize;
    HBITMAP bitmap = newOwnedBitmap(width, height);
    for (int y = 0; y < height; ++y) {
        const BYTE* row = file + dataOffset + stride * (topDown ? y : height - 1 - y);
        uint8_t* out = bitmap->owned.data() + static_cast<size_t>(y) * bitmap->stride;
        for (int x = 0; x < width; ++x, out += 3) {
            // Palette entries are four bytes long but start with blue, green and red like a 24-bit
            // pixel, so one copy serves both depths.
            const BYTE* colour = bits == 24 ? row + 3 * x : palette + 4 * row[x];
            out[0] = colour[0];
            out[1] = colour[1];
            out[2] = colour[2];
        }
    }
    return bitmap;
}

}  // namespace

// Each call builds a new tree, to be freed with DestroyMenu().
HMENU LoadMenuW(HINSTANCE instance, const WCHAR* name) {
    if (instance == nullptr || !IS_INTRESOURCE(name)) return nullptr;
    for (size_t i = 0; i < instance->menuCount; ++i) {
        const MenuResource& resource = instance->menus[i];
        if (resource.id != resourceNumber(name)) continue;
        size_t index = 0;
        return buildMenu(resource.entries, resource.count, index, 0);
    }
    return nullptr;
}

// The pop-up still belongs to its parent and dies with it, so it must not be destroyed separately.
HMENU GetSubMenu(HMENU menu, int position) {
    if (menu == nullptr || position < 0 || position >= static_cast<int>(menu->items.size())) return nullptr;
    return menu->items[position].popup;
}

BOOL DestroyMenu(HMENU menu) {
    if (menu == nullptr) return FALSE;
    for (MenuItem& item : menu->items) DestroyMenu(item.popup);
    delete menu;
    return TRUE;
}

// Searches depth first and changes the first match only. An item with a pop-up is searched, never
// matched by its own id. The result is the earlier MF_GRAYED bit, or -1 when nothing matches.
int EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    if (menu == nullptr) return -1;
    for (MenuItem& item : menu->items) {
        if (item.popup != nullptr) {
            int previous = EnableMenuItem(item.popup, id, enable);
            if (previous != -1) return previous;
        } else if (item.id == id && !(item.flags & MF_SEPARATOR)) {
            int previous = static_cast<int>(item.flags & MF_GRAYED);
            item.flags = (item.flags & ~MF_GRAYED) | (enable & MF_GRAYED);
            // The host gets the menu that directly holds the item, which may be a pop-up rather
            // than the menu passed in at first.
            if (currentHost()) currentHost()->menuChanged(*menu);
            return previous;
        }
    }
    return -1;
}

int LoadStringW(HINSTANCE instance, UINT id, WCHAR* buffer, int bufferLength) {
    if (instance == nullptr || buffer == nullptr || bufferLength <= 0) return 0;
    for (size_t i = 0; i < instance->stringCount; ++i) {
        if (instance->strings[i].id != id) continue;
        std::wcsncpy(buffer, instance->strings[i].text, bufferLength - 1);
        // wcsncpy leaves no terminator when it fills the space: with room for 4, "Hello" becomes
        // "Hel" and 3 is returned.
        buffer[bufferLength - 1] = 0;
        return static_cast<int>(std::wcslen(buffer));
    }
    buffer[0] = 0;
    return 0;
}

// Finds dialogs by name only. The result points into the module's own table, so LoadResource() can
// hand it straight back and there is nothing to free.
HRSRC FindResourceW(HINSTANCE instance, const WCHAR* name, const WCHAR* type) {
    if (instance == nullptr || name == nullptr || IS_INTRESOURCE(name) || type != RT_DIALOG) return nullptr;
    for (size_t i = 0; i < instance->dialogCount; ++i) {
        if (std::wcscmp(instance->dialogs[i].name, name) == 0) return &instance->dialogs[i];
    }
    return nullptr;
}

HGLOBAL LoadResource(HINSTANCE, HRSRC resource) { return resource; }

HBITMAP LoadBitmapW(HINSTANCE instance, const WCHAR* name) {
    if (instance == nullptr || !IS_INTRESOURCE(name)) return nullptr;
    for (size_t i = 0; i < instance->bitmapCount; ++i) {
        if (instance->bitmaps[i].id == resourceNumber(name)) return decodeBitmapResource(instance->bitmaps[i]);
    }
    return nullptr;
}
