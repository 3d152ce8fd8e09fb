// The persistent key-value store for progress and settings: one process-wide
// table of string keys to string values, kept in memory and written to one
// file as an image of the hash table ("KVS0"), so loading is a few reads and a
// pointer fix-up.
//
// The file is replaced whole and atomically: the new image goes to a temporary
// file beside it, which is synced and renamed over the old one; a failed write
// removes the temporary file and leaves the old one. A damaged file is refused
// at load ("Unable to load keyval file") and left as it is; so is a file with
// two entries of the same key.
//
// While a store is open, a fatal error raised outside the store writes its
// pending changes before the process ends (a log fatal hook).
#pragma once

#include <cstdint>

#include "korvo/darray.h"
#include "korvo/datastruct.h"

// Opens the store: loads the file when it exists, otherwise starts empty. The
// path is kept, not copied. A damaged file is fatal ("Unable to load keyval
// file", or "keyval struct size mismatch" for a file of other record sizes).
// Only a file that does not exist starts an empty store; any other failure to
// open it is fatal with "Unable to open keyval file %s: %s" (path, reason),
// and the file is left as it is.
//
// The store takes an exclusive lock (on path + ".lock", which stays beside
// it) until it is closed. A store already open in another process is fatal
// with "The game is already running with this progress file (%s)", which
// is printed on standard error too, like the failure to open the file. A lock
// file that cannot be made is only a warning ("Unable to lock progress file
// %s: %s").
void keyval_init(const char* path);
// Collects garbage and flushes when there are pending writes, then releases
// everything.
void keyval_close(void);

// The stored value (valid until the next write, flush or collection), or def.
const char* keyval_get(const char* key, const char* def);
// The value read as "%d" / "%f", or def when the key is absent or its text
// does not start with a number.
int keyval_get_int(const char* key, int def);
float keyval_get_float(const char* key, float def);
// True for a non-empty value, false for an empty one, def when absent.
bool keyval_get_bool(const char* key, bool def);

void keyval_set(const char* key, const char* value);
void keyval_set_int(const char* key, int value);      // "%d"
void keyval_set_float(const char* key, float value);  // "%f"
void keyval_set_bool(const char* key, bool value);    // "1" or ""

// Writes the file when there were writes since the last flush. It collects
// first (keyval_gc) when the pool holds more dead bytes than live ones, so the
// file stays within about twice its live data. A file that cannot be written
// (a full disk, a folder gone) is the warning "Unable to save progress file
// %s (%s): the last saved one is kept" (path, the file error): the old file
// stays as it was and the changes stay pending for the next flush.
void keyval_flush(void);
// Compacts the pool to one copy of each live key and value, keys first.
void keyval_gc(void);
// Removes every entry; the emptied store is written at the next flush.
void keyval_wipe(void);
// The application goes to the background: compact, and write pending changes.
void keyval_app_suspend(void);

// Changes a player must not lose (a solved level, an earned achievement) are
// committed: keyval_commit asks for every pending write to reach the disk at
// the next keyval_flush_committed, which the frame calls before it shows the
// frame that reports them. Several commits in one frame make one flush. Other
// writes wait for the automatic flush every 32 writes or for the close.
void keyval_commit(void);
// Flushes when a commit was asked since the last flush (a failed write keeps
// the request, so the next frame tries again); otherwise does nothing.
void keyval_flush_committed(void);

// Whether the store is open (between keyval_init and keyval_close).
bool keyval_is_open(void);

// Read-only views for tests and tools: writes since the last flush, whether a
// commit waits for keyval_flush_committed, the hash table (keys and data point into the pool) and
// the string pool (item size 1).
uint32_t keyval_pending_writes(void);
bool keyval_commit_pending(void);
const Dict* keyval_table(void);
const DArray* keyval_pool(void);

// Checks a store file without loading it and without any fatal error: null
// when the file is absent or keyval_init would load it, otherwise the text
// keyval_init would end the program with.
const char* keyval_check_file(const char* path);
