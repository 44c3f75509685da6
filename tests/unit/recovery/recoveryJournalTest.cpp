/*
 * Runs recovery journals through crashes, full disks, failed syncs and other programs starting at
 * the same time, on real files in temporary folders. A journal is started with the whole drawing,
 * then told of each change after the list has changed, and synced when its timer is due. Crashes
 * are played in child processes that exit without destroying the journal, after which the parent
 * looks for what was left. Faults and pauses go in through journalStep, a global hook called at
 * named steps, so a test that sets it has to put the plain one back.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <condition_variable>
#include <mutex>

#include "../../childProcess.h"
#include "../../squares.h"
#include "../../tempFolder.h"
#include "document/document.h"
#include "files/drawingFile.h"
#include "recovery/journalFinder.h"
#include "recovery/journalWriter.h"

namespace {

using Squares = SquareList;

const char header[] = "BrenmoV2 recovery journal 1\n";

// Runs `work` in a child that ends without cleaning up, as a killed program does.
void inDyingChild(const std::function<void()>& work)
{
    pid_t pid = fork();
    if (pid == 0) {
        work();
        // Reached only when the work returns, and by then its local objects have been destroyed.
        // Work that must leave a journal behind therefore calls std::exit itself, which does not
        // destroy the objects on the stack.
        _exit(0);
    }
    // Waiting means the child is gone, and its open files with it, before the parent looks at the
    // folder.
    waitpid(pid, nullptr, 0);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) // clang's way of saying so
// The two conditions are nested because a preprocessor without __has_feature could not parse the
// call if both stood on one line.
#define addressSanitizer 1
#endif
#endif
#ifndef addressSanitizer
#define addressSanitizer 0
#endif

// Lists whatever is in the folder, in no set order, so files under a temporary name count as well.
// A folder that does not exist yet gives an empty list.
std::vector<std::string> journalsIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    return names;
}

TEST(RecoveryJournal, AKilledProgramLeavesItsDrawingForTheNextStart)
{
    TempFolder folder;
    // Neither "state" nor "brenmo" exists yet: the journal makes both when it starts.
    std::string journals = folder.file("state/brenmo");
    // The drawing began as an opened file, which is then changed and removed.
    std::string opened = folder.write("opened.cs", "-100 -50 \n20 30 \n2\n");
    Squares drawing;
    ASSERT_TRUE(readDrawing(opened, drawing).ok);
    const float odd = 1.0f / 3.0f; // written and read back exactly
    inDyingChild([&] {
        RecoveryJournal journal(journals);
        Squares squares = drawing;
        journal.start(squares);
        for (const ColoredSquare& s : {square(odd, -7, 100, 200, 1), square(3, 4, 5, 6, 7)}) {
            squares.push_back(s);
            journal.added(s);
        }
        squares.pop_back();
        journal.removedLast();
        std::exit(0); // no destructor runs
    });
    // The opened file is emptied and removed before the search, so the drawing can only come from
    // the journal, which has to hold the opened squares as well as the changes.
    folder.write("opened.cs", "");
    std::filesystem::remove(opened);

    OrphanJournal left = OrphanJournal::findNewest(journals);
    ASSERT_TRUE(left.found());
    Squares expected = drawing;
    expected.push_back(square(odd, -7, 100, 200, 1));
    EXPECT_EQ(formatDrawing(left.drawing()), formatDrawing(expected));
    EXPECT_EQ(left.drawing().back().square.topLeft[0], odd);

    // Folders 0700, journals 0600.
    struct stat st;
    ASSERT_EQ(stat(journals.c_str(), &st), 0);
    // The mask covers the set-id and sticky bits too, so the mode has to match exactly.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(journalsIn(journals).size(), 1u);
    ASSERT_EQ(stat((journals + "/" + journalsIn(journals)[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    left.remove();
    EXPECT_TRUE(journalsIn(journals).empty());
    EXPECT_FALSE(OrphanJournal::findNewest(journals).found());
}

TEST(RecoveryJournal, ARunningProgramsJournalIsNeverTakenAndGoesWhenSaved)
{
    TempFolder folder;
    std::string journals = folder.file("state/brenmo");
    RecoveryJournal journal(journals);
    journal.start({square(1, 2, 3, 4, 0)});
    ASSERT_TRUE(journal.active());
    // The finder runs in the same process as the writer here. A lock owned by the whole process,
    // as fcntl's record locks are, would not hold it back.
    EXPECT_FALSE(OrphanJournal::findNewest(journals).found()) << "took a running program's journal";
    EXPECT_EQ(journalsIn(journals).size(), 1u) << "a locked journal was touched";
    journal.discard();
    EXPECT_TRUE(journalsIn(journals).empty());
}

TEST(RecoveryJournal, OffersTheNewestAndKeepsTheRest)
{
    TempFolder folder;
    std::string journals = folder.file("state/brenmo");
    for (int color : {1, 2, 3}) {
        inDyingChild([&] {
            RecoveryJournal journal(journals);
            journal.start({square(0, 0, 10, 10, color)});
            std::exit(0);
        });
        usleep(20000); // distinct modification times
    }
    OrphanJournal left = OrphanJournal::findNewest(journals);
    ASSERT_TRUE(left.found());
    EXPECT_EQ(left.drawing().front().color, 3);
    // Removing deletes only the journal that was offered, so the next search comes to the second
    // newest, colour 2.
    left.remove();
    EXPECT_EQ(journalsIn(journals).size(), 2u);
    EXPECT_EQ(OrphanJournal::findNewest(journals).drawing().front().color, 2);
}

TEST(RecoveryJournal, WhatCannotBeRecoveredIsReportedAndLeftAlone)
{
    TempFolder folder;
    std::string journals = folder.file("state/brenmo");
    std::filesystem::create_directories(journals);
    TempFolder elsewhere;
    std::string damaged = elsewhere.write("x", std::string(header) + "A 1 2 oops\nA 1 2 3 4 0\n");
    std::filesystem::copy_file(damaged, journals + "/1-1.journal");
    std::string version = elsewhere.write("y", "BrenmoV2 recovery journal 9\nZ\n");
    std::filesystem::copy_file(version, journals + "/2-2.journal");
    std::filesystem::create_symlink(damaged, journals + "/3-3.journal");
    // Opening a FIFO for reading normally blocks until something opens it for writing, so a finder
    // that opened it like a file could hang here.
    mkfifo((journals + "/4-4.journal").c_str(), 0600);
    std::filesystem::copy_file(elsewhere.write("z", std::string(header) + "A 1 2 3 4 0\nR\n"),
                               journals + "/5-5.journal"); // nothing left to recover

    testing::internal::CaptureStderr();
    OrphanJournal left = OrphanJournal::findNewest(journals);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(left.found()) << "offered an empty drawing";
    for (const char* expected : {"1-1.journal: line 2: \"A 1 2 oops\" is not a record; it is left as it is\n",
                                 "2-2.journal: line 1: a journal of another version; it is left as it is\n",
                                 "3-3.journal: Is a symbolic link, not a regular file; it is left as it is\n",
                                 "4-4.journal: Is a FIFO, not a regular file; it is left as it is\n"})
        EXPECT_NE(err.find(expected), std::string::npos) << expected << " in:\n" << err;
    // Four lines for five entries: the journal whose one square was removed again is deleted
    // without a word.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
    std::vector<std::string> kept = journalsIn(journals);
    EXPECT_EQ(kept.size(), 4u) << "the damaged ones stay, the empty one goes";
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "5-5.journal"), 0);
}

TEST(RecoveryJournal, AFolderThatIsALinkIsNotUsed)
{
    TempFolder folder;
    std::filesystem::create_directories(folder.file("real"));
    std::filesystem::create_directories(folder.file("state"));
    std::filesystem::create_directory_symlink(folder.file("real"), folder.file("state/brenmo"));
    RecoveryJournal journal(folder.file("state/brenmo"));
    testing::internal::CaptureStderr();
    journal.start({square(1, 2, 3, 4, 0)});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(journal.active());
    EXPECT_NE(err.find("cannot keep a recovery journal"), std::string::npos) << err;
    // The link's target stays empty, so nothing was written through the link before the journal
    // gave up.
    EXPECT_TRUE(journalsIn(folder.file("real")).empty());
}

// The text of the one journal in `folder`.
std::string onlyJournal(const std::string& folder)
{
    std::vector<std::string> names = journalsIn(folder);
    // With no journal or several, the text returned says how many there were, which then shows in
    // the failing test's message.
    if (names.size() != 1)
        return "(" + std::to_string(names.size()) + " journals)";
    std::ifstream in(folder + "/" + names[0], std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RecoveryJournal, AFullDiskKeepsEveryWholeRecordAndCatchesUpWhenThereIsRoom)
{
    TempFolder folder;
    std::string journals = folder.file("state/brenmo");
    // In a child whose files may not grow past a limit, as on a full disk.
    int status = inChild([&] {
        // Growing a file past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With
        // the signal ignored the write fails with EFBIG instead, whose text "File too large" is
        // looked for at the end.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit unlimited;
        getrlimit(RLIMIT_FSIZE, &unlimited);
        // Only the soft limit is lowered. The hard one stays, since an ordinary process could not
        // raise it again to make room later.
        rlimit full = {4096, unlimited.rlim_max};
        setrlimit(RLIMIT_FSIZE, &full);
        testing::internal::CaptureStderr();
        RecoveryJournal journal(journals);
        Squares squares;
        journal.start(squares);
        // A failed expectation in the child would not count in the parent's test, so each check
        // returns a number of its own, and a status other than 0 tells which one failed.
        if (!journal.complete())
            return 10;
        size_t before = 0; // squares the journal held when it ran out of room
        // A record such as "A 0 1.5 100 -7 0" takes 17 bytes with its newline, so 4096 bytes run
        // out well before a thousand squares. The bound only stops a journal that never reports
        // the problem.
        for (int i = 0; journal.problem().empty(); i++) {
            if (i > 1000)
                return 11;
            before = squares.size();
            squares.push_back(square(float(i), 1.5f, float(i) + 100, -7, i % 3));
            journal.added(squares.back());
        }
        // More changes while there is no room: cheap, and nothing torn on disk.
        squares.pop_back();
        // The square removed here is the one that found no room. If the disk holds 200 squares,
        // the list goes from 201 to 200 and back to 201, while the file must still replay to the
        // first 200.
        journal.removedLast();
        squares.push_back(square(9, 9, 9, 9, 9));
        journal.added(squares.back());
        if (journal.complete())
            return 12;
        Squares replayed;
        FileResult onDisk = replayJournal(onlyJournal(journals), replayed);
        if (!onDisk.ok || onDisk.line != 0 || replayed.size() != before ||
            formatDrawing(replayed) != formatDrawing(Squares(squares.begin(), std::next(squares.begin(), long(before)))))
            return 13;
        if (onlyJournal(journals).back() != '\n')
            return 14; // a torn record stayed
        // Room again: the next change, or the timer, brings the journal up to date.
        setrlimit(RLIMIT_FSIZE, &unlimited);
        // Nothing changes between making room and this call, so the journal has to catch up from
        // what it kept of the earlier changes.
        journal.syncIfDue();
        if (!journal.complete() || !journal.problem().empty())
            return 15;
        if (!replayJournal(onlyJournal(journals), replayed).ok || formatDrawing(replayed) != formatDrawing(squares))
            return 16;
        std::string err = testing::internal::GetCapturedStderr();
        if (err.find("File too large") == std::string::npos)
            return 17;
        std::exit(0); // the journal stays for the parent to look at
    }, false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(journalsIn(journals).size(), 1u) << "the journal was deleted";
}

TEST(RecoveryJournal, ChangesAreDueOnDiskWithinASecondEvenWhenNoneFollows)
{
    TempFolder folder;
    RecoveryJournal journal(folder.file("state/brenmo"));
    // -1 means that nothing waits for a sync, and 0 that one is due now. Anything above is the
    // time left in milliseconds.
    EXPECT_EQ(journal.msUntilSync(), -1);
    journal.start({square(1, 2, 3, 4, 0)}); // synced as it is made
    EXPECT_EQ(journal.msUntilSync(), -1);
    journal.added(square(5, 6, 7, 8, 1));
    int due = journal.msUntilSync();
    EXPECT_GE(due, 0);
    EXPECT_LE(due, 1000);
    // The extra millisecond covers a remaining time that was rounded down to whole milliseconds.
    usleep(static_cast<useconds_t>(due) * 1000 + 1000);
    EXPECT_EQ(journal.msUntilSync(), 0) << "due, and the main loop is told so";
    journal.syncIfDue();
    EXPECT_EQ(journal.msUntilSync(), -1) << "nothing was left unsynced";
}

// Waits, as the main loop would, until the journal is due.
void waitUntilDue(const RecoveryJournal& journal)
{
    // An ASSERT that fails here ends only this helper, and the calling test goes on.
    int due = journal.msUntilSync();
    ASSERT_GE(due, 0) << "nothing is due";
    usleep(static_cast<useconds_t>(due) * 1000 + 1000);
    ASSERT_EQ(journal.msUntilSync(), 0);
}

// The journal's descriptor, found as another program would see it.
int journalDescriptor(const std::string& folder)
{
    // Each entry of /proc/self/fd is a link to what the descriptor has open. The slash after the
    // folder's name leaves out the folder itself and neighbours whose names merely begin alike. An
    // entry that cannot be read is passed over, since a descriptor may close during the walk.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string().rfind(folder + "/", 0) == 0 && !error)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// The journal's syncs made to fail, as on a failing disk, through its step
// hook: the next `failing` ones announced at `failAt` fail with EIO.
std::string failAt;
int failing = 0;
std::string watched;                 // the journals' folder
std::vector<size_t> journalsWhenWritten; // files in it each time a journal's text is synced

// Stands in for the journal's step hook: 0 lets the step go on, and an errno value makes it fail
// with that error. Steps are compared by their whole name, so "syncing" does not also catch
// "syncing folder".
int failingSyncs(const char* step)
{
    if (std::string(step) == "written")
        journalsWhenWritten.push_back(journalsIn(watched).size());
    if (failing > 0 && failAt == step) {
        failing--;
        return EIO;
    }
    return 0;
}

// Puts the failing hook in place for as long as it lives, then the one that lets every step pass.
// Its settings are globals, so only one may exist at a time. The constructor clears the count, so
// nothing fails until failNext is called.
struct FailingSyncs {
    FailingSyncs(const std::string& folder)
    {
        watched = folder;
        failing = 0;
        journalsWhenWritten.clear();
        journalStep = failingSyncs;
    }
    ~FailingSyncs() { journalStep = [](const char*) { return 0; }; }
    void failNext(const char* step, int count = 1)
    {
        failAt = step;
        failing = count;
    }
};

// Once a sync of the journal failed, its pages may never reach the disk,
// whatever later syncs say: it is complete again only once it is written
// whole to a new file, synced and named, and the old one goes only then.
TEST(RecoveryJournal, AFailedSyncStaysFailedUntilTheJournalIsWrittenWholeAgain)
{
    struct Case {
        const char* name;
        bool systemsFailure;        // the system's sync fails, not the step hook
        const char* rewriteFailsAt; // nullptr: the rewrite succeeds
    } cases[] = {
        {"the system's sync fails, then it is written again at once", true, nullptr},
        {"written again at once", false, nullptr},
        {"the new journal's sync fails too", false, "syncing"},
        {"the new journal's name does not reach the disk", false, "syncing folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string journals = folder.file("state/brenmo");
        // Declared before the journal and so destroyed after it: the hook and the watched folder
        // are still there while the journal cleans up.
        FailingSyncs disk(journals);
        RecoveryJournal journal(journals);
        Squares squares = {square(1, 2, 3, 4, 0)};
        journal.start(squares);
        squares.push_back(square(5, 6, 7, 8, 1));
        journal.added(squares.back());
        ASSERT_TRUE(journal.complete());
        std::string first = journalsIn(journals).at(0);
        waitUntilDue(journal);
        // The system's sync goes to a pipe in the journal's place, which cannot be synced.
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        int fd = journalDescriptor(journals);
        ASSERT_GE(fd, 0);
        // A second descriptor keeps the journal's file open while its number stands for the pipe.
        // Without it dup2 would close the file, and there would be nothing to put back.
        int real = dup(fd);
        if (c.systemsFailure)
            ASSERT_EQ(dup2(pipeEnds[1], fd), fd);
        else
            disk.failNext("syncing");
        testing::internal::CaptureStderr();
        journal.syncIfDue();
        std::string err = testing::internal::GetCapturedStderr();
        // Put back before the results are checked, so that the later changes go to the journal's
        // file again and not into the pipe.
        ASSERT_EQ(dup2(real, fd), fd);
        close(real);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        EXPECT_NE(err.find("cannot keep a recovery journal"), std::string::npos) << err;
        EXPECT_NE(journal.problem().find(std::strerror(c.systemsFailure ? EINVAL : EIO)), std::string::npos)
            << journal.problem();
        EXPECT_FALSE(journal.complete());
        // The disk seems well again: more changes, and the time for a sync.
        squares.push_back(square(9, 9, 10, 10, 2));
        journal.added(squares.back());
        waitUntilDue(journal);
        journal.syncIfDue();
        EXPECT_FALSE(journal.complete()) << "a later sync cleared the failed one";
        EXPECT_FALSE(journal.problem().empty());
        ASSERT_TRUE(journal.rewriteDue());
        if (c.rewriteFailsAt)
            disk.failNext(c.rewriteFailsAt);
        // Only the syncs of the rewrite are to be counted, not those made before it.
        journalsWhenWritten.clear();
        testing::internal::CaptureStderr();
        journal.rewrite(squares);
        testing::internal::GetCapturedStderr();
        // "written" is announced only after a sync that succeeded. A rewrite that fails at
        // "syncing" never gets there and leaves 0 entries, while one that fails later, at "syncing
        // folder", leaves 1.
        ASSERT_EQ(journalsWhenWritten.size(), c.rewriteFailsAt && std::string(c.rewriteFailsAt) == "syncing" ? 0u : 1u);
        if (!journalsWhenWritten.empty()) {
            EXPECT_EQ(journalsWhenWritten[0], 2u) << "the old journal went before the new one was on disk";
        }
        if (c.rewriteFailsAt) {
            EXPECT_FALSE(journal.complete());
            // A rewrite that fails takes its own new file away and leaves the old journal as the
            // only one.
            EXPECT_EQ(journalsIn(journals), std::vector<std::string>{first}) << "the old journal went";
            // Tried again on the timer, as a journal that could not start.
            waitUntilDue(journal);
            journal.start(squares);
        }
        EXPECT_TRUE(journal.complete()) << journal.problem();
        EXPECT_TRUE(journal.problem().empty()) << journal.problem();
        EXPECT_EQ(journal.msUntilSync(), -1);
        std::vector<std::string> names = journalsIn(journals);
        ASSERT_EQ(names.size(), 1u);
        // A different name shows that the old file was replaced and not written over, and the
        // count of 1 above that it went once the new one was in place.
        EXPECT_NE(names[0], first) << "not written to a new file";
        Squares replayed;
        ASSERT_TRUE(replayJournal(onlyJournal(journals), replayed).ok);
        EXPECT_EQ(formatDrawing(replayed), formatDrawing(squares));
        journal.discard();
        EXPECT_TRUE(journalsIn(journals).empty());
    }
}

// The document writes its journal again when a sync failed, on the timer,
// from the drawing as it is then.
TEST(RecoveryJournal, ADocumentWritesItsJournalAgainAfterAFailedSync)
{
    TempFolder folder;
    std::string journals = folder.file("state/brenmo");
    FailingSyncs disk(journals);
    Document document(journals);
    document.add(square(1, 2, 3, 4, 0));
    document.add(square(5, 6, 7, 8, 1));
    std::string first = journalsIn(journals).at(0);
    int due = document.msUntilSync();
    ASSERT_GE(due, 0);
    usleep(static_cast<useconds_t>(due) * 1000 + 1000);
    disk.failNext("syncing");
    testing::internal::CaptureStderr();
    document.syncIfDue();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(document.notices().size(), 1u) << "the user is not told";
    // The rewrite need not come with the first call, so the document gets up to three turns of its
    // timer. A changed listing ends the loop, and the checks below then require one journal that
    // holds the current drawing.
    for (int tries = 0; journalsIn(journals) == std::vector<std::string>{first}; tries++) {
        ASSERT_LT(tries, 3) << "never written again";
        due = document.msUntilSync();
        ASSERT_GE(due, 0) << "nothing is due";
        usleep(static_cast<useconds_t>(due) * 1000 + 1000);
        document.syncIfDue();
    }
    ASSERT_EQ(journalsIn(journals).size(), 1u);
    SquareList replayed;
    ASSERT_TRUE(replayJournal(onlyJournal(journals), replayed).ok);
    EXPECT_EQ(formatDrawing(replayed), formatDrawing(document.squares()));
}

TEST(RecoveryJournal, AJournalThatCouldNotStartIsTriedAgainOnTheTimer)
{
    TempFolder folder;
    // A plain file stands where the parent folder should be, so no folder can be made below it
    // until it is removed.
    std::string state = folder.write("state", "a file where the folder should be");
    std::string journals = state + "/brenmo";
    Document document(journals);
    testing::internal::CaptureStderr();
    document.add(square(1, 2, 3, 4, 0));
    testing::internal::GetCapturedStderr();
    std::vector<Document::Notice> told = document.notices();
    ASSERT_EQ(told.size(), 1u) << "the user is told once";
    int due = document.msUntilSync();
    EXPECT_GE(due, 0) << "no try is due";
    std::filesystem::remove(state); // room again; no change comes
    usleep(static_cast<useconds_t>(due) * 1000 + 1000);
    document.syncIfDue();
    ASSERT_EQ(journalsIn(journals).size(), 1u) << "not tried again";
    SquareList replayed;
    EXPECT_TRUE(replayJournal(onlyJournal(journals), replayed).ok);
    EXPECT_EQ(formatDrawing(replayed), formatDrawing(document.squares()));
    // The notice goes away by itself once a journal has been started.
    EXPECT_TRUE(document.notices().empty());
}

// The hook's lambda captures nothing, so what it shares with the test stands outside both.
// changesDone is read and written only under changesGuard once the journal's thread may be
// running.
std::mutex changesGuard;
std::condition_variable changesMade;
bool changesDone = false;

TEST(RecoveryJournal, ChangesMadeWhileABigDrawingIsWrittenReachTheDiskWithIt)
{
    TempFolder folder;
    std::string journals = folder.file("state/brenmo");
    Squares squares(300000, square(1, 2, 3, 4, 1));
    changesDone = false;
    // The journal's thread has written the drawing, and waits for the changes.
    journalStep = [](const char* step) {
        if (std::string(step) != "drawing written")
            return 0;
        std::unique_lock<std::mutex> lock(changesGuard);
        // The condition is tested before waiting, so the thread does not hang if the changes were
        // finished before it came here.
        changesMade.wait(lock, [] { return changesDone; });
        return 0;
    };
    RecoveryJournal journal(journals);
    journal.start(squares);
    // The square removed is one the thread has already written or is about to write, so the file
    // needs a removal after the drawing and then the new square: 300,000 - 1 + 1 squares on
    // replay.
    squares.pop_back();
    journal.removedLast();
    squares.push_back(square(-5, -6, 7, 8, 2));
    journal.added(squares.back());
    {
        std::lock_guard<std::mutex> lock(changesGuard);
        changesDone = true;
    }
    changesMade.notify_all();
    // No syncIfDue() meanwhile: the journal gets its name, whole, without
    // waiting for the main loop.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A name with ".journal-new" is the temporary one, kept until the text is whole. The folder
    // can also be empty at first, when the file has not been made yet.
    while (journalsIn(journals).empty() || journalsIn(journals)[0].find(".journal-new") != std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the journal was never named";
        usleep(1000);
    }
    Squares replayed;
    ASSERT_TRUE(replayJournal(onlyJournal(journals), replayed).ok);
    EXPECT_EQ(formatDrawing(replayed), formatDrawing(squares));
    // Having its name does not yet make the journal complete: syncIfDue is called until it is. The
    // deadline is the same one as above, so both loops together have 30 seconds.
    while (!journal.complete()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        journal.syncIfDue();
        usleep(1000);
    }
    journalStep = [](const char*) { return 0; };
}

TEST(RecoveryJournal, ABigDrawingIsWrittenAsideWhileChangesGoOn)
{
    TempFolder folder;
    std::string journals = folder.file("state/brenmo");
    Squares squares(300000, square(1, 2, 3, 4, 1));
    {
        RecoveryJournal journal(journals);
        journal.start(squares);
        EXPECT_TRUE(journal.active());
        // Changes while the drawing is being written, one of them below
        // where the drawing ended.
        for (int i = 0; i < 3; i++) {
            // Three removals and one addition leave 299,998 squares, so the replay has to go below
            // the drawing's end before it adds.
            squares.pop_back();
            journal.removedLast();
        }
        squares.push_back(square(-5, -6, 7, 8, 2));
        journal.added(squares.back());
        while (!journal.complete()) {
            ASSERT_TRUE(journal.active()) << journal.problem();
            journal.syncIfDue();
            usleep(1000);
        }
        Squares replayed;
        ASSERT_TRUE(replayJournal(onlyJournal(journals), replayed).ok);
        EXPECT_EQ(formatDrawing(replayed), formatDrawing(squares));
        // Saved while another big journal is being written: it goes, whole.
        journal.discard();
        // Discarded straight after the start, when the thread may still be writing. The listing
        // would show a temporary file as well, so nothing of it may be left.
        journal.start(squares);
        journal.discard();
        EXPECT_TRUE(journalsIn(journals).empty());
    }
}

TEST(RecoveryJournal, AFinderRunningWhileAJournalIsMadeNeverTakesIt)
{
    static std::string folderForFinder;
    static std::string finderAt;
    journalStep = [](const char* step) {
        if (finderAt == step) {
            // Cleared before the search, so the finder runs once in each round, even if the same
            // step is announced again.
            finderAt.clear();
            OrphanJournal::findNewest(folderForFinder); // another program starting now
        }
        return 0;
    };
    // These are the moments at which the new file can already be seen by another program, among
    // them the one between its creation and its lock.
    for (const char* step : {"created", "locked", "written", "renamed"}) {
        SCOPED_TRACE(step);
        TempFolder folder;
        folderForFinder = folder.file("state/brenmo");
        finderAt = step;
        RecoveryJournal journal(folderForFinder);
        journal.start({square(1, 2, 3, 4, 0)});
        ASSERT_TRUE(journal.complete());
        // A change after the start shows whether the journal still writes to the file in the
        // folder. Had the finder deleted that file, the writes would succeed on the open
        // descriptor and be lost.
        journal.added(square(5, 6, 7, 8, 1));
        Squares replayed;
        ASSERT_TRUE(replayJournal(onlyJournal(folderForFinder), replayed).ok) << onlyJournal(folderForFinder);
        EXPECT_EQ(replayed.size(), 2u) << "changes went into a deleted journal";
    }
    journalStep = [](const char*) { return 0; };
}

TEST(RecoveryJournal, AJournalTooBigForTheMemoryIsReportedAndKept)
{
#if defined(__SANITIZE_ADDRESS__) || addressSanitizer
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit this test sets";
#else
    TempFolder folder;
    std::string journals = folder.file("state/brenmo");
    inDyingChild([&] {
        RecoveryJournal journal(journals);
        // The quarter unit in -100.25 does not fit the list's narrower forms, so each square takes
        // 20 bytes, and four million of them the 80 MB that the limit below must not leave room
        // for.
        journal.start(Squares(4000000, square(-100.25f, 3, 200, 45.5f, 2)));
        while (!journal.complete()) { // a big drawing is written on a thread of its own
            journal.syncIfDue();
            usleep(1000);
        }
        std::exit(0);
    });
    ASSERT_EQ(journalsIn(journals).size(), 1u);
    int status = inChild([&] {
        // Room for the program as it is and a little more, not for the
        // four million squares (80 MB). ctest runs each test in a process
        // of its own; run after other tests in one process, the room they
        // left free in the address space may hold the drawing.
        long pages = 0;
        // The first number in statm is the size of the process's address space in pages, the same
        // measure that RLIMIT_AS limits. With pages of 4096 bytes, 50,000 pages give 204.8 MB, and
        // 6 MiB are added on top.
        std::ifstream("/proc/self/statm") >> pages;
        rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        rlimit limit = {now + (6 << 20), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        std::vector<std::string> problems;
        testing::internal::CaptureStderr();
        OrphanJournal left = OrphanJournal::findNewest(journals, &problems);
        testing::internal::GetCapturedStderr();
        if (left.found())
            return 1;
        if (problems.size() != 1 || problems[0].find("not enough memory") == std::string::npos)
            return 2;
        return 0;
    }, false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(journalsIn(journals).size(), 1u) << "the journal was not kept for a later try";
    // The parent never had the limit, so the same file is now recovered in full: running short of
    // memory did not mark or change the journal.
    OrphanJournal left = OrphanJournal::findNewest(journals);
    ASSERT_TRUE(left.found()) << "with memory enough, it is not recovered";
    EXPECT_EQ(left.drawing().size(), 4000000u);
#endif
}

} // namespace
