#pragma once

// The system as the history checker's programs see it: every call that
// changes a file (write, sync, truncate, rename, unlink, create) can be made
// to end the process (SIGKILL) or to fail with an error at the n-th such
// call; thread creation can be refused; another program can change a file
// in the middle of a read of it; and the steady clock can be moved on, so a
// second passes without waiting for it. The calls are taken over by this
// test program's own definitions of them, so the code under test is not
// changed for it.
//
// Syncs that fail are remembered across processes: Linux drops the pages
// whose writeback failed, so a file whose sync once failed does not hold,
// on disk, what was written to it (its inode is "lost" here) until all of
// it has been written again, from its start, and synced.

#include <sys/types.h>

#include <functional>
#include <string>

namespace faults {

enum class Cut { none, kill, fail };

struct Plan {
    Cut cut = Cut::none;
    int at = 0;            // the cut comes at this call that changes a file (1 = the first)
    int error = 0;         // for Cut::fail: EIO or ENOSPC
    bool noThreads = false; // every thread creation fails with EAGAIN
};

// Arms the plan for this process from now on; counts calls from 0.
void arm(const Plan& plan);
void disarm();
// The calls that changed a file since arm(), and what the failed one was
// ("" when none failed), e.g. "fsync of /tmp/x/drawing.cs".
int callsSeen();
std::string failedCall();
int threadsRefused();

// At the `atRead`-th read of the file with this identity (from any thread),
// `change` runs first, once; whether it ran.
void changeDuringRead(dev_t device, ino_t inode, int atRead, std::function<void()> change);
bool changedDuringRead();

// Shared with every process forked after this call: the files whose sync
// failed. Call once, before the first program starts.
void shareLostFiles();
bool lost(dev_t device, ino_t inode);
void forgetLostFiles();

// The steady clock, in this process, runs this much ahead of the real one.
void moveClockOn(long long milliseconds);

} // namespace faults
