/*
 * Wraps SQLite's default VFS in a new one registered as the default, so every file opened
 * afterwards goes through forwarding methods. Only read, write and sync consult fault_for, which
 * counts the call and, once the armed plan's call number is reached for that kind, returns the
 * planned code or kills the process. The plan lives in process-wide atomics set by arm_faults.
 * Each shim file is a FaultFile header directly followed by the real VFS's file in the same
 * buffer. fault_env, fault_plan_from_environment and the counts-file functions pass a plan to a
 * child process and bring its counts back as text.
 */
#include "tests/support/fault_vfs.h"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

namespace vorn::testing {
namespace {

// The plan and counters, read by every thread on every call.
std::atomic<int> g_op{static_cast<int>(FaultOp::kWrite)};
// Zero means disarmed; arm_faults stores it last, so a plan takes effect only once every other
// field is set.
std::atomic<int64_t> g_at{0};
std::atomic<int> g_code{0};
std::atomic<bool> g_persist{false};
std::atomic<bool> g_kill{false};
std::atomic<int64_t> g_reads{0}, g_writes{0}, g_syncs{0}, g_failed{0};

// Set once by install_once; every forwarding function below dereferences it.
sqlite3_vfs* g_real = nullptr;
// Static storage, because SQLite keeps the registered pointer for the life of the process.
sqlite3_vfs g_vfs;

// The error the call makes, or SQLITE_OK to let it through.
int fault_for(FaultOp op) {
  // Chooses this kind's counter. Any op other than read or write counts as a sync.
  std::atomic<int64_t>& counter = op == FaultOp::kRead    ? g_reads
                                  : op == FaultOp::kWrite ? g_writes
                                                          : g_syncs;
  // Incremented before the armed check, so a run with at 0 still yields the number of calls of
  // each kind.
  int64_t n = ++counter;
  int64_t at = g_at.load();
  if (at <= 0 || g_op.load() != static_cast<int>(op)) return SQLITE_OK;
  // With at = 3 and persist off, calls 1 and 2 pass, call 3 fails and call 4 onward pass. With
  // persist on, call 3 and every later call fail.
  if (n == at || (n > at && g_persist.load())) {
    ++g_failed;
    // The process ends here, so the count of failed calls is never returned and the file keeps
    // only the writes done before this call.
    if (g_kill.load()) ::kill(::getpid(), SIGKILL);
    return g_code.load();
  }
  return SQLITE_OK;
}

// A file as the shim opens it: its own header, then the real VFS's file.
struct FaultFile {
  // base must be the first member, so that SQLite's sqlite3_file pointer can be cast to FaultFile
  // and back.
  sqlite3_file base;
  // this + 1 points just past the header, where the real VFS's file sits in the szOsFile-byte
  // buffer SQLite allocates.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real(); }

int f_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }

int f_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  // A faulted read returns before the real call, so the real file is not touched.
  if (int rc = fault_for(FaultOp::kRead)) return rc;
  return real_of(f)->pMethods->xRead(real_of(f), buf, n, off);
}

int f_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  // A faulted write reaches nothing on disk: the bytes stay as they were.
  if (int rc = fault_for(FaultOp::kWrite)) return rc;
  return real_of(f)->pMethods->xWrite(real_of(f), buf, n, off);
}

// Truncate, locking and the other calls below are neither counted nor faulted.
int f_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}

int f_sync(sqlite3_file* f, int flags) {
  if (int rc = fault_for(FaultOp::kSync)) return rc;
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}

int f_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}

int f_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }

int f_unlock(sqlite3_file* f, int level) {
  return real_of(f)->pMethods->xUnlock(real_of(f), level);
}

int f_check_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}

int f_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}

int f_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }

int f_device_characteristics(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}

int f_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
}

int f_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}

void f_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }

int f_shm_unmap(sqlite3_file* f, int remove) {
  return real_of(f)->pMethods->xShmUnmap(real_of(f), remove);
}

int f_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
  return real_of(f)->pMethods->xFetch(real_of(f), off, n, out);
}

int f_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
  return real_of(f)->pMethods->xUnfetch(real_of(f), off, p);
}

// Methods of version 3 that the real file lacks stay absent, so SQLite sees
// the same abilities through the shim as without it.
sqlite3_io_methods methods_for(const sqlite3_io_methods* real) {
  // Zero-initialised, so every method the real file lacks stays null.
  sqlite3_io_methods m{};
  m.iVersion = real->iVersion;
  m.xClose = f_close;
  m.xRead = f_read;
  m.xWrite = f_write;
  m.xTruncate = f_truncate;
  m.xSync = f_sync;
  m.xFileSize = f_file_size;
  m.xLock = f_lock;
  m.xUnlock = f_unlock;
  m.xCheckReservedLock = f_check_reserved;
  m.xFileControl = f_file_control;
  m.xSectorSize = f_sector_size;
  m.xDeviceCharacteristics = f_device_characteristics;
  // Shared-memory forwarders are set only when the real file has them, so SQLite never calls
  // through to a null function.
  if (real->iVersion >= 2 && real->xShmMap) {
    m.xShmMap = f_shm_map;
    m.xShmLock = f_shm_lock;
    m.xShmBarrier = f_shm_barrier;
    m.xShmUnmap = f_shm_unmap;
  }
  if (real->iVersion >= 3 && real->xFetch) {
    m.xFetch = f_fetch;
    m.xUnfetch = f_unfetch;
  }
  return m;
}

// One wrapper per kind of real file (the unix VFS has a few), made on first
// sight and kept for the life of the process.
const sqlite3_io_methods* wrapper_for(const sqlite3_io_methods* real) {
  // Opens can come from several threads at once, so the list is guarded.
  static std::mutex mu;
  static std::vector<std::pair<const sqlite3_io_methods*, sqlite3_io_methods*>> known;
  std::lock_guard<std::mutex> lock(mu);
  // A linear search is enough, since the list grows only by distinct method tables.
  for (auto& [r, w] : known)
    if (r == real) return w;
  // Never freed: open files point at it for as long as they live.
  auto* w = new sqlite3_io_methods(methods_for(real));
  known.emplace_back(real, w);
  return w;
}

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* ff = reinterpret_cast<FaultFile*>(file);
  // Null on entry means that if the real open fails without setting methods, SQLite does not call
  // xClose on the shim.
  ff->base.pMethods = nullptr;
  sqlite3_file* real = ff->real();
  real->pMethods = nullptr;
  int rc = g_real->xOpen(g_real, name, real, flags, out_flags);
  // Wrapped only when the real open set methods. A real file that set them despite failing still
  // gets its xClose forwarded.
  if (real->pMethods) ff->base.pMethods = wrapper_for(real->pMethods);
  return rc;
}

int v_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  return g_real->xDelete(g_real, name, sync_dir);
}

int v_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_real->xAccess(g_real, name, flags, out);
}

int v_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_real->xFullPathname(g_real, name, n, out);
}

void* v_dl_open(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }

void v_dl_error(sqlite3_vfs*, int n, char* out) { g_real->xDlError(g_real, n, out); }

void (*v_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) {
  return g_real->xDlSym(g_real, h, sym);
}

void v_dl_close(sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); }

int v_randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }

int v_sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }

int v_current_time(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }

int v_get_last_error(sqlite3_vfs*, int n, char* out) {
  // xGetLastError may be null in the real VFS; 0 is returned then.
  return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : 0;
}

int v_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_real->xCurrentTimeInt64(g_real, out);
}

int v_set_system_call(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr p) {
  return g_real->xSetSystemCall(g_real, name, p);
}

sqlite3_syscall_ptr v_get_system_call(sqlite3_vfs*, const char* name) {
  return g_real->xGetSystemCall(g_real, name);
}

const char* v_next_system_call(sqlite3_vfs*, const char* name) {
  return g_real->xNextSystemCall(g_real, name);
}

bool install_once() {
  // A null name asks SQLite for the current default VFS, which the shim then wraps.
  g_real = sqlite3_vfs_find(nullptr);
  if (!g_real) return false;
  // Reset so that fields of later versions than the real VFS stay null.
  g_vfs = sqlite3_vfs{};
  g_vfs.iVersion = g_real->iVersion;
  // Room for the shim's header plus the real file, matching the layout real() relies on.
  g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_real->szOsFile;
  g_vfs.mxPathname = g_real->mxPathname;
  g_vfs.zName = "vorn-fault";
  g_vfs.xOpen = v_open;
  g_vfs.xDelete = v_delete;
  g_vfs.xAccess = v_access;
  g_vfs.xFullPathname = v_full_pathname;
  g_vfs.xDlOpen = v_dl_open;
  g_vfs.xDlError = v_dl_error;
  g_vfs.xDlSym = v_dl_sym;
  g_vfs.xDlClose = v_dl_close;
  g_vfs.xRandomness = v_randomness;
  g_vfs.xSleep = v_sleep;
  g_vfs.xCurrentTime = v_current_time;
  g_vfs.xGetLastError = v_get_last_error;
  // Optional methods are offered only when the real VFS's version has them.
  if (g_real->iVersion >= 2) g_vfs.xCurrentTimeInt64 = v_current_time_int64;
  if (g_real->iVersion >= 3) {
    g_vfs.xSetSystemCall = v_set_system_call;
    g_vfs.xGetSystemCall = v_get_system_call;
    g_vfs.xNextSystemCall = v_next_system_call;
  }
  // The second argument 1 makes the shim the default for later opens.
  return sqlite3_vfs_register(&g_vfs, 1) == SQLITE_OK;
}

}  // namespace

bool install_fault_vfs() {
  // A function-local static is initialised once, even across threads; later calls return the first
  // result.
  static const bool installed = install_once();
  return installed;
}

void arm_faults(const FaultPlan& plan) {
  // Disarming first means no call can fail against a half-written plan while the counters reset.
  g_at = 0;
  g_reads = g_writes = g_syncs = g_failed = 0;
  g_op = static_cast<int>(plan.op);
  g_code = plan.code;
  g_persist = plan.persist;
  g_kill = plan.kill;
  g_at = plan.at;
}

// Counting goes on after disarming; only failing stops.
void disarm_faults() { g_at = 0; }

FaultCounts fault_counts() {
  return {g_reads.load(), g_writes.load(), g_syncs.load(), g_failed.load()};
}

const char* fault_op_name(FaultOp op) {
  // These names are the ones fault_plan_from_environment parses back.
  return op == FaultOp::kRead ? "read" : op == FaultOp::kWrite ? "write" : "sync";
}

std::vector<std::pair<std::string, std::string>> fault_env(const FaultPlan& plan,
                                                           const std::string& counts_file) {
  return {{"VORN_FAULT_OP", fault_op_name(plan.op)},
          {"VORN_FAULT_AT", std::to_string(plan.at)},
          {"VORN_FAULT_CODE", std::to_string(plan.code)},
          {"VORN_FAULT_PERSIST", plan.persist ? "1" : "0"},
          {"VORN_FAULT_KILL", plan.kill ? "1" : "0"},
          {"VORN_FAULT_COUNTS", counts_file}};
}

std::optional<FaultCounts> read_fault_counts(const std::string& counts_file) {
  std::ifstream in(counts_file);
  FaultCounts c;
  // Expects the four space-separated numbers written by write_fault_counts_from_environment. A
  // missing file or short content gives none.
  if (!(in >> c.reads >> c.writes >> c.syncs >> c.failed)) return std::nullopt;
  return c;
}

std::optional<FaultPlan> fault_plan_from_environment() {
  const char* op = std::getenv("VORN_FAULT_OP");
  if (!op) return std::nullopt;
  FaultPlan plan;
  // Any op string other than "read" or "sync" means write.
  plan.op = !std::strcmp(op, "read")   ? FaultOp::kRead
            : !std::strcmp(op, "sync") ? FaultOp::kSync
                                       : FaultOp::kWrite;
  // atoll gives 0 for non-numeric text, which arms nothing.
  if (const char* at = std::getenv("VORN_FAULT_AT")) plan.at = std::atoll(at);
  if (const char* code = std::getenv("VORN_FAULT_CODE")) plan.code = std::atoi(code);
  // Only a value starting with '1' turns the flag on.
  if (const char* persist = std::getenv("VORN_FAULT_PERSIST")) plan.persist = *persist == '1';
  if (const char* kill = std::getenv("VORN_FAULT_KILL")) plan.kill = *kill == '1';
  return plan;
}

void write_fault_counts_from_environment() {
  const char* path = std::getenv("VORN_FAULT_COUNTS");
  if (!path || !*path) return;
  FaultCounts c = fault_counts();
  // If the file cannot be opened, the counts are silently not written.
  if (FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "%lld %lld %lld %lld\n", static_cast<long long>(c.reads),
                 static_cast<long long>(c.writes), static_cast<long long>(c.syncs),
                 static_cast<long long>(c.failed));
    std::fclose(f);
  }
}

}  // namespace vorn::testing
