/*
 * Defines the C library's file, thread and clock functions within the test program, so that calls
 * to them land here before the real system call is made. A changing call asks goOn, directly or
 * through goOnWriting, whether it may proceed; goOn counts it against the armed plan, then kills
 * the process, refuses with errno, or lets it through. The plan and its counters live in one State
 * for the process. The record of failed syncs lies in shared memory, mapped before the fork, and
 * later writes, syncs and removed names bring it up to date.
 */
#include "faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace faults {
namespace {

struct State {
    Plan plan;
    std::atomic<bool> armed{false};
    std::atomic<int> calls{0};
    std::mutex guard; // the failed call's text and the read change
    std::string failed;
    std::atomic<int> refused{0};
    dev_t readDevice = 0;
    ino_t readInode = 0;
    int atRead = 0;
    int reads = 0;
    std::function<void()> change;
    std::atomic<bool> changed{false};
    std::atomic<long long> clockAhead{0}; // nanoseconds
};

State& state()
{
    // Built at first use, since a call taken over here may come from another file's static
    // initialiser, before globals of this file would exist.
    static State s;
    return s;
}

// Inside the test's own work (a change made during a read): nothing counts.
thread_local bool passThrough = false;

// A file is lost from its failed sync until all of it has been written
// again (from its start, in one run) and synced.
struct LostFiles {
    // Goes on rising past the size of the table, so readers clamp it to 4096.
    std::atomic<int> count;
    struct {
        dev_t device;
        ino_t inode;
        off_t writtenAgain; // bytes from the start written since the failure
    } files[4096];
};
// Null until shareLostFiles() has mapped it; the helpers then record nothing and find nothing.
LostFiles* lostFiles = nullptr;

bool fileKind(int fd, struct stat& st)
{
    // Pipes, sockets and terminals give false, so output to them is not counted as changing a
    // file.
    return syscall(SYS_fstat, fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

std::string pathOf(int fd)
{
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink does not end its text with a zero byte; the length it returns bounds the string.
    ssize_t n = syscall(SYS_readlink, link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
}

void remember(int fd)
{
    struct stat st;
    if (!lostFiles || syscall(SYS_fstat, fd, &st) != 0)
        return;
    // The atomic add gives each caller a slot of its own, even when two processes fail a sync at
    // once. Once the table is full, further files are not recorded.
    int at = lostFiles->count.fetch_add(1);
    if (at < 4096)
        lostFiles->files[at] = {st.st_dev, st.st_ino, 0};
}

// The entry of a lost file, or null.
auto* lostEntry(const struct stat& st)
{
    int n = lostFiles ? std::min(lostFiles->count.load(), 4096) : 0;
    for (int i = 0; i < n; i++)
        if (lostFiles->files[i].device == st.st_dev && lostFiles->files[i].inode == st.st_ino)
            return &lostFiles->files[i];
    // The cast gives both returns the same type, which the deduced return type requires.
    return static_cast<decltype(&lostFiles->files[0])>(nullptr);
}

// `size` bytes were written at `offset` (-1: where the file stood).
void wrote(int fd, off_t offset, ssize_t size)
{
    struct stat st;
    if (size <= 0 || !lostFiles || syscall(SYS_fstat, fd, &st) != 0)
        return;
    auto* entry = lostEntry(st);
    if (!entry)
        return;
    // After write() the file position stands just past the new bytes: 100 bytes that end at
    // position 300 began at 200. This holds for appending too.
    if (offset < 0)
        offset = static_cast<off_t>(syscall(SYS_lseek, fd, 0, SEEK_CUR)) - size;
    // Only a write that touches the run from the start extends it. With 100 bytes written again,
    // 50 at offset 80 make it 130, but 50 at offset 120 leave a gap and change nothing.
    if (offset <= entry->writtenAgain)
        entry->writtenAgain = std::max<off_t>(entry->writtenAgain, offset + size);
}

// A sync succeeded: a lost file written again whole is kept again.
void synced(int fd)
{
    struct stat st;
    if (!lostFiles || syscall(SYS_fstat, fd, &st) != 0)
        return;
    if (auto* entry = lostEntry(st); entry && entry->writtenAgain >= st.st_size)
        *entry = {0, 0, 0};
}

// A file whose last name goes: its inode may be used again for another.
void forgetIfLast(int dir, const char* path)
{
    struct stat st;
    // Must run before the rename or unlink, while the name still leads to the inode. With another
    // name left, the inode lives on and so does its record. A symbolic link is looked at itself,
    // since those calls act on the link and not on its target.
    if (!lostFiles || syscall(SYS_newfstatat, dir, path, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_nlink > 1)
        return;
    int n = std::min(lostFiles->count.load(), 4096);
    for (int i = 0; i < n; i++)
        if (lostFiles->files[i].device == st.st_dev && lostFiles->files[i].inode == st.st_ino)
            lostFiles->files[i] = {0, 0, 0};
}

// A call that changes a file, about to be made: false with errno when it
// is to fail instead. `fd` >= 0 names the file it changes, for the record.
bool goOn(const char* what, int fd = -1, const char* path = nullptr, bool sync = false)
{
    State& s = state();
    if (passThrough || !s.armed.load())
        return true;
    // Numbers start at 1, and no two threads get the same one. Calls are counted even when no cut
    // is planned, so callsSeen() works for a plain run.
    int n = s.calls.fetch_add(1) + 1;
    // Equality makes the cut come once: with `at` 3, calls 1 and 2 proceed, the third is cut, and
    // after a failure the fourth proceeds again.
    if (s.plan.cut == Cut::none || n != s.plan.at)
        return true;
    // SIGKILL cannot be caught, so no destructor or flush runs, and the call being cut is not
    // made.
    if (s.plan.cut == Cut::kill)
        syscall(SYS_kill, getpid(), SIGKILL);
    {
        std::lock_guard<std::mutex> lock(s.guard);
        s.failed = std::string(what) + " of " + (path ? std::string(path) : fd >= 0 ? pathOf(fd) : "?");
    }
    if (sync)
        remember(fd);
    // Set last, because building the text and looking up the file make calls that can overwrite
    // errno.
    errno = s.plan.error;
    return false;
}

bool goOnWriting(const char* what, int fd)
{
    struct stat st;
    // The file's kind is asked last, so an unarmed process pays for no extra system call.
    if (passThrough || !state().armed.load() || !fileKind(fd, st))
        return true;
    return goOn(what, fd, nullptr, false);
}

// A read of `fd` is about to be made: the planned change comes first.
void beforeRead(int fd)
{
    State& s = state();
    if (passThrough || !s.change)
        return;
    struct stat st;
    if (syscall(SYS_fstat, fd, &st) != 0 || st.st_dev != s.readDevice || st.st_ino != s.readInode)
        return;
    // Held while the change runs, so another thread's read of this file waits until the change is
    // complete.
    std::lock_guard<std::mutex> lock(s.guard);
    // With `atRead` 2, the first read returns here and the second runs the change. Reads after
    // that are no longer counted.
    if (s.changed || ++s.reads != s.atRead)
        return;
    // Besides keeping the change's calls out of the count, this makes goOn and beforeRead return
    // before they lock `guard`, which this thread already holds; locking it again would deadlock.
    passThrough = true;
    s.change();
    passThrough = false;
    s.changed = true;
}

long result(long r)
{
    return r; // syscall() has set errno already
}



} // namespace

void arm(const Plan& plan)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.guard);
    s.plan = plan;
    s.calls = 0;
    s.failed.clear();
    s.refused = 0;
    // Set last, so a thread that sees it set also sees the new plan and the cleared counters.
    s.armed = true;
}

void disarm()
{
    // The counters and the failed call's text are kept, so they can still be asked for afterwards.
    // A planned change during a read is dropped.
    state().armed = false;
    state().plan = Plan();
    std::lock_guard<std::mutex> lock(state().guard);
    state().change = nullptr;
}

int callsSeen() { return state().calls.load(); }

std::string failedCall()
{
    std::lock_guard<std::mutex> lock(state().guard);
    return state().failed;
}

int threadsRefused() { return state().refused.load(); }

void changeDuringRead(dev_t device, ino_t inode, int atRead, std::function<void()> change)
{
    // Works without arm(), as beforeRead does not look at `armed`. Reads are counted from this
    // call on.
    State& s = state();
    std::lock_guard<std::mutex> lock(s.guard);
    s.readDevice = device;
    s.readInode = inode;
    s.atRead = atRead;
    s.reads = 0;
    s.change = std::move(change);
    s.changed = false;
}

bool changedDuringRead() { return state().changed.load(); }

void shareLostFiles()
{
    if (lostFiles)
        return;
    // A shared anonymous mapping stays the same memory in parent and child after a fork, so a
    // failure recorded by a killed child is still there for the parent. If mapping fails, the
    // pointer stays null and nothing is recorded.
    void* shared = mmap(nullptr, sizeof(LostFiles), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED)
        lostFiles = new (shared) LostFiles{};
}

bool lost(dev_t device, ino_t inode)
{
    // Only the two fields that lostEntry compares are filled in.
    struct stat st;
    st.st_dev = device;
    st.st_ino = inode;
    return lostEntry(st) != nullptr;
}

void forgetLostFiles()
{
    // Old entries fall out of the searched range, and later failures overwrite them.
    if (lostFiles)
        lostFiles->count = 0;
}

void moveClockOn(long long milliseconds)
{
    // Adds to earlier moves: 1500 and then 500 milliseconds put the clock 2000000000 nanoseconds
    // ahead.
    state().clockAhead += milliseconds * 1000000;
}

} // namespace faults

using faults::goOn;
using faults::goOnWriting;

// The calls taken over. Each makes the system call itself.
extern "C" {

ssize_t write(int fd, const void* buffer, size_t size)
{
    if (!goOnWriting("write", fd))
        return -1;
    ssize_t n = syscall(SYS_write, fd, buffer, size);
    // For a failed write `n` is -1 and wrote() returns at once, which leaves the write's errno for
    // the caller.
    faults::wrote(fd, -1, n);
    return n;
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset)
{
    if (!goOnWriting("write", fd))
        return -1;
    ssize_t n = syscall(SYS_pwrite64, fd, buffer, size, offset);
    faults::wrote(fd, offset, n);
    return n;
}
// Code built for large files calls the names ending in 64, so these must be taken over too or they
// would escape the count.
ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) { return pwrite(fd, buffer, size, offset); }

ssize_t read(int fd, void* buffer, size_t size)
{
    faults::beforeRead(fd);
    return faults::result(syscall(SYS_read, fd, buffer, size));
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    faults::beforeRead(fd);
    return faults::result(syscall(SYS_pread64, fd, buffer, size, offset));
}
ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) { return pread(fd, buffer, size, offset); }

int ftruncate(int fd, off_t length)
{
    if (!goOnWriting("truncate", fd))
        return -1;
    return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}
int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

// A sync of `fd` by the system call `number`, which the plan may fail.
static int syncCall(const char* what, long number, int fd)
{
    struct stat st;
    // A refused sync does not reach the kernel; the last argument makes goOn record the file as
    // lost. Directories count here as well as regular files.
    if (faults::fileKind(fd, st) && !goOn(what, fd, nullptr, true))
        return -1;
    int r = static_cast<int>(syscall(number, fd));
    if (r == 0)
        faults::synced(fd);
    return r;
}

int fsync(int fd) { return syncCall("fsync", SYS_fsync, fd); }
int fdatasync(int fd) { return syncCall("fdatasync", SYS_fdatasync, fd); }

int rename(const char* from, const char* to)
{
    if (!goOn("rename", -1, to))
        return -1;
    faults::forgetIfLast(AT_FDCWD, to);
    // The system calls that take a directory are used with AT_FDCWD because some architectures
    // have no plain rename, unlink or mkdir call.
    return static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (!goOn("rename", -1, to))
        return -1;
    faults::forgetIfLast(toDir, to);
    return static_cast<int>(syscall(SYS_renameat, fromDir, from, toDir, to));
}

int unlink(const char* path)
{
    if (!goOn("unlink", -1, path))
        return -1;
    faults::forgetIfLast(AT_FDCWD, path);
    return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

int unlinkat(int dir, const char* path, int flags)
{
    if (!goOn("unlink", -1, path))
        return -1;
    faults::forgetIfLast(dir, path);
    return static_cast<int>(syscall(SYS_unlinkat, dir, path, flags));
}

int link(const char* from, const char* to)
{
    if (!goOn("link", -1, to))
        return -1;
    return static_cast<int>(syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

int mkdir(const char* path, mode_t mode)
{
    if (!goOn("mkdir", -1, path))
        return -1;
    return static_cast<int>(syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

int fchmod(int fd, mode_t mode)
{
    if (!goOnWriting("chmod", fd))
        return -1;
    return static_cast<int>(syscall(SYS_fchmod, fd, mode));
}

int fchown(int fd, uid_t owner, gid_t group)
{
    if (!goOnWriting("chown", fd))
        return -1;
    return static_cast<int>(syscall(SYS_fchown, fd, owner, group));
}

int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    // O_CREAT counts even when the file already exists, while an open with neither flag is not
    // counted.
    if ((flags & (O_CREAT | O_TRUNC)) && !goOn(flags & O_CREAT ? "create" : "open to truncate", -1, path))
        return -1;
    return static_cast<int>(syscall(SYS_openat, dir, path, flags, mode));
}

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    // Goes through openat so that the open is counted once, in one place.
    return openat(AT_FDCWD, path, flags, mode);
}
// A second name for the same code, since a function with variable arguments cannot simply hand
// them on to another.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dir, const char* path, int flags, ...) __attribute__((alias("openat")));

// Under the sanitizers their own wrapper starts threads; it is called, not
// bypassed, so that they know of every thread.
int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) __attribute__((weak));

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument)
{
    faults::State& s = faults::state();
    if (!faults::passThrough && s.armed.load() && s.plan.noThreads) {
        s.refused++;
        // pthread functions return their error rather than setting errno.
        return EAGAIN;
    }
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // The weak symbol is null without a sanitizer. Then RTLD_NEXT finds the definition that
    // follows this program's own, where a plain call by name would come straight back here.
    static Create real = __interceptor_pthread_create
                             ? __interceptor_pthread_create
                             : reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attributes, start, argument);
}

int clock_gettime(clockid_t clock, struct timespec* time)
{
    int r = static_cast<int>(syscall(SYS_clock_gettime, clock, time));
    if (r == 0 && (clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_MONOTONIC_COARSE ||
                   clock == CLOCK_BOOTTIME)) {
        // Wall-clock time is left real. The sum may pass a second and is carried over: 700000000
        // plus 1500000000 ahead adds 2 seconds and leaves 200000000 nanoseconds.
        long long ns = time->tv_nsec + faults::state().clockAhead.load();
        time->tv_sec += ns / 1000000000;
        time->tv_nsec = ns % 1000000000;
    }
    return r;
}

} // extern "C"
