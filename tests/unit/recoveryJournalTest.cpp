/*
 * Checks that a drawing recorded step by step in a journal can be rebuilt after its program dies,
 * and that unusable journals are refused. The replay rules are tested first on plain strings; the
 * later tests use real files in temporary folders. There a RecoveryJournal writes, often in a
 * forked child that exits with the journal still open, and the parent then searches the same
 * folder through LeftJournal. Parent and child share nothing but those files, so whatever the
 * parent finds must have reached the file system before the child ended.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "../squares.h"
#include "../tempFolder.h"
#include "drawingFile.h"
#include "recoveryJournal.h"

namespace {

using Squares = std::list<ColoredSquare>;

const char header[] = "BrenmoV2 recovery journal 1\n";

// Runs `work` in a child that ends without cleaning up, as a killed program does.
void inDyingChild(const std::function<void()>& work)
{
    // The child works on a copy of the parent's memory, so changes it makes to captured variables
    // are lost.
    pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    // Waiting makes sure the child is gone, with its files in their final state, before the caller
    // looks at them. Its exit status is dropped, so a failed child shows only in what it left
    // behind.
    waitpid(pid, nullptr, 0);
}

std::vector<std::string> journalsIn(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that was never created counts as empty; directory_iterator would throw on it. Links
    // and FIFOs are listed too, and the order is unspecified.
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    return names;
}

TEST(RecoveryJournal, ReplaysToTheDrawingItRecorded)
{
    struct Case {
        const char* name;
        std::string text;
        size_t squares; // the drawing replayed
        long long line; // > 0: damaged there
    } cases[] = {
        {"clean", std::string(header) + "A 1 2 3 4 0\nA -5.5 6 7 8 2\nR\nA 9 10 11 12 1\n", 2, 0},
        {"torn last record", std::string(header) + "A 1 2 3 4 0\nA 5 6 7", 1, 0},
        {"torn removal", std::string(header) + "A 1 2 3 4 0\nR", 1, 0},
        {"torn header", "BrenmoV2 recovery jou", 0, 0},
        {"nothing at all", "", 0, 0},
        {"unknown version", "BrenmoV2 recovery journal 2\nA 1 2 3 4 0\n", 0, 1},
        {"not a journal", "-100 -50 \n20 30 \n2\n", 0, 1},
        {"a damaged record", std::string(header) + "A 1 2 3 4 0\nA 1 x 3 4 0\nA 1 2 3 4 0\n", 1, 3},
        {"a removal of nothing", std::string(header) + "R\n", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Squares replayed = {square(0, 0, 1, 1, 0)}; // replaced, not added to
        FileResult result = replayJournal(c.text, replayed);
        EXPECT_EQ(result.ok, c.line == 0) << result.reason;
        EXPECT_EQ(result.line, c.line);
        // The square count is compared only for text that should replay without an error.
        if (c.line == 0) {
            EXPECT_EQ(replayed.size(), c.squares);
        }
    }
    Squares replayed;
    ASSERT_TRUE(replayJournal(cases[0].text, replayed).ok);
    // The "R" takes away the second square, so the first and third remain, each written as two
    // corners and a colour.
    EXPECT_EQ(formatDrawing(replayed), "1 2 \n3 4 \n0\n9 10 \n11 12 \n1\n");
}

TEST(RecoveryJournal, AKilledProgramLeavesItsDrawingForTheNextStart)
{
    TempFolder folder;
    std::string journals = folder.file("state/brenmo");
    // The drawing began as an opened file, which is then changed and removed.
    std::string opened = folder.write("opened.cs", "-100 -50 \n20 30 \n2\n");
    Squares drawing;
    ASSERT_TRUE(readDrawing(opened, drawing).ok);
    // One third has no finite decimal form, so writing too few digits would read back as a
    // different float.
    const float odd = 1.0f / 3.0f; // written and read back exactly
    inDyingChild([&] {
        RecoveryJournal journal(journals);
        Squares squares = drawing;
        journal.start(squares);
        // Two squares are added and one removed, so the journal must end with the opened square
        // and the odd one.
        for (const ColoredSquare& s : {square(odd, -7, 100, 200, 1), square(3, 4, 5, 6, 7)}) {
            squares.push_back(s);
            journal.added(s);
        }
        squares.pop_back();
        journal.removedLast();
        std::exit(0); // no destructor runs
    });
    folder.write("opened.cs", "");
    // With the opened file gone, its square can come only from what start() recorded.
    std::filesystem::remove(opened);

    LeftJournal left = LeftJournal::findNewest(journals);
    ASSERT_TRUE(left.found());
    Squares expected = drawing;
    expected.push_back(square(odd, -7, 100, 200, 1));
    EXPECT_EQ(formatDrawing(left.drawing()), formatDrawing(expected));
    EXPECT_EQ(left.drawing().back().square.topLeft[0], odd);

    // Folders 0700, journals 0600.
    struct stat st;
    ASSERT_EQ(stat(journals.c_str(), &st), 0);
    // The mask also covers the setuid, setgid and sticky bits, so none of them may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(journalsIn(journals).size(), 1u);
    ASSERT_EQ(stat((journals + "/" + journalsIn(journals)[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    left.remove();
    EXPECT_TRUE(journalsIn(journals).empty());
    EXPECT_FALSE(LeftJournal::findNewest(journals).found());
}

TEST(RecoveryJournal, ARunningProgramsJournalIsNeverTakenAndGoesWhenSaved)
{
    TempFolder folder;
    std::string journals = folder.file("state/brenmo");
    RecoveryJournal journal(journals);
    journal.start({square(1, 2, 3, 4, 0)});
    ASSERT_TRUE(journal.active());
    // Writer and search share one process here, so a lock that conflicts only between processes
    // would not keep the search out.
    EXPECT_FALSE(LeftJournal::findNewest(journals).found()) << "took a running program's journal";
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
        // Each child has already ended, so the 20 ms pause puts the journals' times in colour
        // order and makes colour 3 the newest.
        usleep(20000); // distinct modification times
    }
    LeftJournal left = LeftJournal::findNewest(journals);
    ASSERT_TRUE(left.found());
    EXPECT_EQ(left.drawing().front().color, 3);
    left.remove();
    EXPECT_EQ(journalsIn(journals).size(), 2u);
    // Removing the newest uncovers the next one, colour 2, rather than clearing the folder.
    EXPECT_EQ(LeftJournal::findNewest(journals).drawing().front().color, 2);
}

TEST(RecoveryJournal, WhatCannotBeRecoveredIsReportedAndLeftAlone)
{
    TempFolder folder;
    std::string journals = folder.file("state/brenmo");
    std::filesystem::create_directories(journals);
    // The sources live in a second folder so that the search meets only the five entries placed in
    // the journal folder.
    TempFolder elsewhere;
    std::string damaged = elsewhere.write("x", std::string(header) + "A 1 2 oops\nA 1 2 3 4 0\n");
    std::filesystem::copy_file(damaged, journals + "/1-1.journal");
    std::string version = elsewhere.write("y", "BrenmoV2 recovery journal 9\nZ\n");
    std::filesystem::copy_file(version, journals + "/2-2.journal");
    // The target exists and is readable, so a search that followed the link would report the
    // damaged line instead of the link.
    std::filesystem::create_symlink(damaged, journals + "/3-3.journal");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does, so a
    // plain open would hang the test.
    mkfifo((journals + "/4-4.journal").c_str(), 0600);
    std::filesystem::copy_file(elsewhere.write("z", std::string(header) + "A 1 2 3 4 0\nR\n"),
                               journals + "/5-5.journal"); // nothing left to recover

    testing::internal::CaptureStderr();
    LeftJournal left = LeftJournal::findNewest(journals);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(left.found()) << "offered an empty drawing";
    for (const char* expected : {"1-1.journal: line 2: \"A 1 2 oops\" is not a record; it is left as it is\n",
                                 "2-2.journal: line 1: a journal of another version; it is left as it is\n",
                                 "3-3.journal: Is a symbolic link, not a journal; it is left as it is\n",
                                 "4-4.journal: Is a FIFO, not a regular file; it is left as it is\n"})
        EXPECT_NE(err.find(expected), std::string::npos) << expected << " in:\n" << err;
    // Four lines for five entries: the journal whose only square was removed is deleted without a
    // word.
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
    // The link leads to a real, usable folder, so being a link is the only reason to refuse it.
    std::filesystem::create_directory_symlink(folder.file("real"), folder.file("state/brenmo"));
    RecoveryJournal journal(folder.file("state/brenmo"));
    testing::internal::CaptureStderr();
    journal.start({square(1, 2, 3, 4, 0)});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(journal.active());
    EXPECT_NE(err.find("cannot keep a recovery journal"), std::string::npos) << err;
    // Nothing may have been written through the link before the refusal.
    EXPECT_TRUE(journalsIn(folder.file("real")).empty());
}

} // namespace
