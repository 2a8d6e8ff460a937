// Hooks that let tests reach failures a user can only meet on a small or full machine.
#pragma once

// The allocation after `successfulAllocations` more successful LocalAlloc calls returns null
// (0: the very next one). Fails once, then allocation works again.
void failAllocationAfter(int successfulAllocations);

// How many times a file has been opened by its name so far (CreateFileW, whether it opened).
int fileNamesOpened();

// How many files and folders have been flushed to the disk so far.
int diskFlushes();
// The flush to the disk after `successfulFlushes` more successful ones fails, as on a disk
// error (0: the very next one). Fails once, then flushing works again.
void failFlushAfter(int successfulFlushes);
