/*
 * Stands between SQLite and the system's file layer and gathers consecutive log writes in a
 * buffer. walWriteVfs registers the layer; vfsOpen wraps log files in a LogFile and leaves other
 * files to the system. logWrite appends to the buffer, and send empties it when a write does not
 * continue the run, when the page of a commit's frame arrives or when the buffer is full. Calls
 * that read, measure, cut or sync the log send first, so they find the file as SQLite believes it
 * to be.
 */
#include "WalWriteVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace flipnook::service {
namespace {

constexpr const char* kName = "flipnook-walwrite";
constexpr int kFrameHeaderBytes = 24;
constexpr std::size_t kMaxHeld = 4u << 20; // sent on beyond this, commit or not

sqlite3_vfs* gInner = nullptr; // the system's layer, set once before any use
sqlite3_vfs* real() {
    return gInner;
}

// A log file: ours in front, the system layer's file right behind it.
struct LogFile {
    // Must stay the first member: SQLite holds a sqlite3_file*, and self() casts that same address
    // back to LogFile.
    sqlite3_file base;
    sqlite3_file* inner;
    // A pointer, since SQLite hands over raw memory and runs no constructor; vfsOpen creates it
    // and logClose deletes it.
    std::vector<unsigned char>* held; // the writes not yet sent, from heldAt on
    sqlite3_int64 heldAt;
    bool commitFrame; // the last header held was a commit's: its page ends the commit
};

LogFile* self(sqlite3_file* f) {
    return reinterpret_cast<LogFile*>(f);
}

// The system layer takes at most 128 KB a call.
constexpr std::size_t kMaxCall = 64u << 10;

// Writes the held bytes in pieces of at most kMaxCall and stops at the first error. 150,000 bytes
// go out as 65,536, 65,536 and 18,928, at heldAt plus 0, 65,536 and 131,072. With nothing held it
// makes no call and returns SQLITE_OK.
int send(LogFile* f) {
    int rc = SQLITE_OK;
    const std::vector<unsigned char>& held = *f->held;
    for (std::size_t done = 0; done < held.size() && rc == SQLITE_OK; done += kMaxCall) {
        const std::size_t n = std::min(kMaxCall, held.size() - done);
        rc =
            f->inner->pMethods->xWrite(f->inner, held.data() + done, int(n), f->heldAt + sqlite3_int64(done));
    }
    // Emptied after a failure too: the error goes back to SQLite through the call that caused the
    // sending, and the next write starts a new run.
    f->held->clear();
    f->commitFrame = false;
    return rc;
}

int logClose(sqlite3_file* file) {
    LogFile* f = self(file);
    // The inner file is closed and the buffer freed even if this last sending fails; its error
    // then wins over the one from closing.
    const int sent = send(f);
    const int rc = f->inner->pMethods ? f->inner->pMethods->xClose(f->inner) : SQLITE_OK;
    delete f->held;
    return sent != SQLITE_OK ? sent : rc;
}

int logRead(sqlite3_file* file, void* out, int n, sqlite3_int64 at) {
    LogFile* f = self(file);
    if (const int rc = send(f); rc != SQLITE_OK) return rc;
    return f->inner->pMethods->xRead(f->inner, out, n, at);
}

// A header at 32 (24 bytes) and its page at 56 (4096 bytes) form one run, because 32 + 24 = 56;
// the next frame continues it at 4152. SQLITE_OK may mean only that the bytes are held, so a
// failure to write them can come out of a later call.
int logWrite(sqlite3_file* file, const void* data, int n, sqlite3_int64 at) {
    LogFile* f = self(file);
    std::vector<unsigned char>& held = *f->held;
    if (!held.empty() && at != f->heldAt + sqlite3_int64(held.size())) {
        // Not the next bytes (a frame written again in place): what is held goes first.
        if (const int rc = send(f); rc != SQLITE_OK) return rc;
    }
    if (held.empty()) f->heldAt = at;
    const auto* bytes = static_cast<const unsigned char*>(data);
    held.insert(held.end(), bytes, bytes + n);
    // The length alone marks a frame header: the log's own header has 32 bytes and a database page
    // at least 512.
    if (n == kFrameHeaderBytes) {
        // Bytes 4..7 of a frame header: the database's size in pages after a commit, else 0.
        f->commitFrame = (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
        return SQLITE_OK;
    }
    // A commit's page takes the frames held before it along. In a long transaction the size test
    // sends earlier, which bounds the memory; it is made after a page, not after a header.
    if (f->commitFrame || held.size() >= kMaxHeld) return send(f);
    return SQLITE_OK;
}

int logTruncate(sqlite3_file* file, sqlite3_int64 size) {
    LogFile* f = self(file);
    // Held bytes sent after the cut could make the file longer again.
    if (const int rc = send(f); rc != SQLITE_OK) return rc;
    return f->inner->pMethods->xTruncate(f->inner, size);
}

int logSync(sqlite3_file* file, int flags) {
    LogFile* f = self(file);
    if (const int rc = send(f); rc != SQLITE_OK) return rc;
    return f->inner->pMethods->xSync(f->inner, flags);
}

int logFileSize(sqlite3_file* file, sqlite3_int64* size) {
    LogFile* f = self(file);
    if (const int rc = send(f); rc != SQLITE_OK) return rc;
    return f->inner->pMethods->xFileSize(f->inner, size);
}

int logLock(sqlite3_file* file, int level) {
    return self(file)->inner->pMethods->xLock(self(file)->inner, level);
}
int logUnlock(sqlite3_file* file, int level) {
    return self(file)->inner->pMethods->xUnlock(self(file)->inner, level);
}
int logCheckReservedLock(sqlite3_file* file, int* out) {
    return self(file)->inner->pMethods->xCheckReservedLock(self(file)->inner, out);
}
int logFileControl(sqlite3_file* file, int op, void* arg) {
    LogFile* f = self(file);
    if (const int rc = send(f); rc != SQLITE_OK) return rc;
    return f->inner->pMethods->xFileControl(f->inner, op, arg);
}
int logSectorSize(sqlite3_file* file) {
    return self(file)->inner->pMethods->xSectorSize(self(file)->inner);
}
int logDeviceCharacteristics(sqlite3_file* file) {
    return self(file)->inner->pMethods->xDeviceCharacteristics(self(file)->inner);
}
// A log file has no shared memory of its own and is not mapped; these only forward.
int logShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    return self(file)->inner->pMethods->xShmMap(self(file)->inner, page, size, extend, out);
}
int logShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return self(file)->inner->pMethods->xShmLock(self(file)->inner, offset, n, flags);
}
void logShmBarrier(sqlite3_file* file) {
    self(file)->inner->pMethods->xShmBarrier(self(file)->inner);
}
int logShmUnmap(sqlite3_file* file, int deleteFlag) {
    return self(file)->inner->pMethods->xShmUnmap(self(file)->inner, deleteFlag);
}
int logFetch(sqlite3_file* file, sqlite3_int64 at, int n, void** out) {
    LogFile* f = self(file);
    if (const int rc = send(f); rc != SQLITE_OK) return rc;
    return f->inner->pMethods->xFetch(f->inner, at, n, out);
}
int logUnfetch(sqlite3_file* file, sqlite3_int64 at, void* p) {
    return self(file)->inner->pMethods->xUnfetch(self(file)->inner, at, p);
}

// Version 3 tells SQLite that the shared-memory and mapping entries are present. The entries are
// matched by position, so their order must follow SQLite's struct.
const sqlite3_io_methods kLogMethods = {
    3,
    logClose,
    logRead,
    logWrite,
    logTruncate,
    logSync,
    logFileSize,
    logLock,
    logUnlock,
    logCheckReservedLock,
    logFileControl,
    logSectorSize,
    logDeviceCharacteristics,
    logShmMap,
    logShmLock,
    logShmBarrier,
    logShmUnmap,
    logFetch,
    logUnfetch,
};

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* inner = real();
    // Other files get the system layer's own methods here, so later calls on them bypass the
    // functions above.
    if (!(flags & SQLITE_OPEN_WAL)) return inner->xOpen(inner, name, file, flags, outFlags);
    LogFile* f = self(file);
    std::memset(f, 0, sizeof(LogFile));
    // szOsFile asks SQLite for room for both structs, so the inner file starts where LogFile ends.
    f->inner = reinterpret_cast<sqlite3_file*>(f + 1);
    const int rc = inner->xOpen(inner, name, f->inner, flags, outFlags);
    if (rc != SQLITE_OK) {
        // SQLite calls xClose only on a file whose methods are set.
        if (f->inner->pMethods) f->inner->pMethods->xClose(f->inner);
        f->base.pMethods = nullptr;
        return rc;
    }
    f->held = new (std::nothrow) std::vector<unsigned char>();
    if (!f->held) {
        // With null methods SQLite will not call xClose, so the inner file, already open, has to
        // be closed here.
        f->inner->pMethods->xClose(f->inner);
        f->base.pMethods = nullptr;
        return SQLITE_NOMEM;
    }
    f->base.pMethods = &kLogMethods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return real()->xDelete(real(), name, syncDir);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return real()->xAccess(real(), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return real()->xFullPathname(real(), name, n, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) {
    return real()->xDlOpen(real(), name);
}
void vfsDlError(sqlite3_vfs*, int n, char* out) {
    real()->xDlError(real(), n, out);
}
void (*vfsDlSym(sqlite3_vfs*, void* lib, const char* symbol))(void) {
    return real()->xDlSym(real(), lib, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* lib) {
    real()->xDlClose(real(), lib);
}
int vfsRandomness(sqlite3_vfs*, int n, char* out) {
    return real()->xRandomness(real(), n, out);
}
int vfsSleep(sqlite3_vfs*, int micros) {
    return real()->xSleep(real(), micros);
}
int vfsCurrentTime(sqlite3_vfs*, double* out) {
    return real()->xCurrentTime(real(), out);
}
int vfsGetLastError(sqlite3_vfs*, int n, char* out) {
    return real()->xGetLastError(real(), n, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return real()->xCurrentTimeInt64(real(), out);
}

} // namespace

const char* walWriteVfs() {
    static std::once_flag once;
    // Static because SQLite keeps the pointer after registration.
    static sqlite3_vfs vfs;
    std::call_once(once, [] {
        sqlite3_vfs* inner = gInner = sqlite3_vfs_find(nullptr);
        vfs = sqlite3_vfs{};
        // Version 2 ends with xCurrentTimeInt64; the system-call entries of version 3 stay null
        // and SQLite does not look at them.
        vfs.iVersion = 2;
        vfs.szOsFile = int(sizeof(LogFile)) + inner->szOsFile;
        vfs.mxPathname = inner->mxPathname;
        vfs.zName = kName;
        vfs.pAppData = inner;
        vfs.xOpen = vfsOpen;
        vfs.xDelete = vfsDelete;
        vfs.xAccess = vfsAccess;
        vfs.xFullPathname = vfsFullPathname;
        vfs.xDlOpen = vfsDlOpen;
        vfs.xDlError = vfsDlError;
        vfs.xDlSym = vfsDlSym;
        vfs.xDlClose = vfsDlClose;
        vfs.xRandomness = vfsRandomness;
        vfs.xSleep = vfsSleep;
        vfs.xCurrentTime = vfsCurrentTime;
        vfs.xGetLastError = vfsGetLastError;
        vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        sqlite3_vfs_register(&vfs, 0);
    });
    return kName;
}

} // namespace flipnook::service
