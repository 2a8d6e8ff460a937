// Files dropped on the window: the host hands their names over, the window gets WM_DROPFILES.
#include <cwchar>
#include "platform/platform_internal.h"

// Carries dropped names to the window as a heap object whose pointer is the message's WPARAM;
// DragQueryFileW reads it and DragFinish deletes it.
struct DropObject {
    std::vector<std::wstring> names;
};

bool platformDropFiles(const std::vector<std::wstring>& names) {
    if (names.empty()) return false;
    auto* drop = new DropObject{names};
    if (PostMessageW(platformMainWindow(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) return true;
    // Nobody will receive a message that was not posted, so the object is freed here.
    delete drop;
    return false;
}

UINT DragQueryFileW(HDROP drop, UINT index, WCHAR* name, UINT length) {
    if (drop == nullptr) return 0;
    if (index == 0xFFFFFFFF) return UINT(drop->names.size());
    if (index >= drop->names.size()) return 0;
    const std::wstring& chosen = drop->names[index];
    if (name != nullptr && length > 0) {
        // The length counts the closing zero: "abcdef" into 4 gives "abc", yet 6 is returned.
        size_t copied = std::min<size_t>(chosen.size(), length - 1);
        std::wmemcpy(name, chosen.c_str(), copied);
        name[copied] = 0;
    }
    return UINT(chosen.size());
}

void DragFinish(HDROP drop) { delete drop; }
