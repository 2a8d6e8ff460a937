// Replacing a file so that it is never lost: the new contents go to a fresh temporary file beside
// the file they replace, which takes the file's name only once every byte is on the disk.
#pragma once
#include "platform/winapi.h"

// Starts replacing `name`, or creating it when it does not exist. When `name` is a symbolic link
// the file it leads to is replaced and the link stays. Only a regular file this user may write is
// replaced: a folder is refused with EISDIR, a device, FIFO or socket with EINVAL, a file this user
// may not write with the system's reason (EACCES, EROFS). The temporary is a new file with a name
// of its own (".NAME.XXXXXX" in the same folder) that never opens, follows or overwrites anything
// already there, and that only this user can open while it is written; when `name` exists the
// temporary takes its owner and group where the system allows, and it takes its final mode (the
// old file's, or a new file's) just before the name. Write the contents with WriteFile, then
// finish or abandon. INVALID_HANDLE_VALUE, with errno set, when the temporary cannot be made.
HANDLE beginReplacingFile(const WCHAR* name);

enum ReplaceResult {
    REPLACE_FAILED,       // nothing replaced: the old file is as it was, the temporary is gone
    REPLACE_DONE,         // the new contents are in place and on the disk
    REPLACE_UNCONFIRMED,  // the new contents are in place, but the disk did not confirm the name
};
// Flushes and closes the temporary, renames it over the target and flushes the folder. The handle
// is closed in every case; errno tells why when the result is not REPLACE_DONE.
ReplaceResult finishReplacingFile(HANDLE file);
// Closes the handle and removes its temporary: the old file stays as it was.
void abandonReplacingFile(HANDLE file);

// Removes the temporary this process is writing, if any. Safe inside a signal handler, so a
// process stopped by a signal leaves nothing behind.
void removeTemporaryInProgress();
// Calls `listener` with the name of each temporary right after it is made, before any signal can
// arrive (null: nobody), for a process that must answer for the temporaries of another.
void setTemporaryListener(void (*listener)(const char* name));
