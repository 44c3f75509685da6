// The finders of left journals and safety copies against their owners: a
// finder started at any moment of an owner's making or removing of its file
// never takes it, and a file its owner removed after a finder saw it is
// never acted on.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "../../squares.h"
#include "../../tempFolder.h"
#include "files/drawingFile.h"
#include "files/privateFile.h"
#include "files/safeSave.h"
#include "files/safetyCopy.h"
#include "recovery/journalFinder.h"
#include "recovery/journalWriter.h"

namespace {

size_t filesIn(const std::string& folder)
{
    size_t n = 0;
    if (std::filesystem::exists(folder))
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
            n++;
    return n;
}

// Runs `work` once, at the first `step` of a file in `folder`; not while it runs.
struct Interleaving {
    std::string step, folder;
    std::function<void()> work;
    int runs = 0;
    bool running = false;
};
Interleaving interleaving;

void atStep(const char* step, const std::string& path)
{
    Interleaving& at = interleaving;
    if (at.running || at.runs > 0 || at.step != step || path.rfind(at.folder + "/", 0) != 0)
        return;
    at.running = true;
    at.work();
    at.running = false;
    at.runs++;
}

class FinderRace : public testing::Test {
protected:
    void SetUp() override { privateFileStep = atStep; }
    void TearDown() override
    {
        privateFileStep = [](const char*, const std::string&) {};
        interleaving = Interleaving();
    }
};

// The owner's steps, and the finder's open (the owner then removes its file
// before the finder locks it).
const char* const ownerSteps[] = {"created", "locked", "renaming", "removing", "released"};

TEST_F(FinderRace, AJournalFinderNeverTakesAJournalItsOwnerMakesOrRemoves)
{
    for (const char* step : ownerSteps) {
        SCOPED_TRACE(step);
        TempFolder folder;
        std::string journals = folder.file("state");
        bool offered = false;
        interleaving = {step, journals, [&] { offered = OrphanJournal::findNewest(journals).found() || offered; }};
        RecoveryJournal journal(journals);
        journal.start({square(1, 2, 3, 4, 0)});
        journal.added(square(5, 6, 7, 8, 1));
        EXPECT_TRUE(journal.complete()) << journal.problem();
        SquareList kept;
        // The journal is there, whole, whatever the finder did.
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(journals))
            text = folder.read("state/" + entry.path().filename().string());
        EXPECT_TRUE(replayJournal(text, kept).ok);
        EXPECT_EQ(kept.size(), 2u);
        journal.discard();
        EXPECT_EQ(interleaving.runs, 1) << "the owner has no such step";
        EXPECT_FALSE(offered) << "a finder took a journal whose owner runs";
        EXPECT_EQ(filesIn(journals), 0u);
    }
}

TEST_F(FinderRace, AJournalDiscardedBetweenAFindersOpenAndItsLockIsNotOffered)
{
    TempFolder folder;
    std::string journals = folder.file("state");
    RecoveryJournal journal(journals);
    journal.start({square(1, 2, 3, 4, 0)});
    ASSERT_TRUE(journal.complete());
    interleaving = {"opened", journals, [&] { journal.discard(); }};
    OrphanJournal left = OrphanJournal::findNewest(journals);
    EXPECT_EQ(interleaving.runs, 1);
    EXPECT_FALSE(left.found()) << "a discarded journal was offered back";
}

// The descriptor this process holds on `path`; -1 when there is none.
int descriptorOf(const std::string& path)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == path && !error)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

TEST_F(FinderRace, AFileThatCannotBeLookedAtIsNotTakenAndTheSystemsReasonIsGiven)
{
    // The finder's descriptor is gone between its open and its look at the
    // file: what the look says is the reason, not what a file it never saw is.
    TempFolder folder;
    std::string journals = folder.file("state");
    std::filesystem::create_directories(journals);
    std::string path = folder.write("state/1-1.journal", "a journal left behind\n");
    interleaving = {"opened", journals, [&] { close(descriptorOf(path)); }};
    std::string problem;
    PrivateFile taken = PrivateFile::take(path, &problem);
    ASSERT_EQ(interleaving.runs, 1);
    EXPECT_FALSE(taken.held());
    EXPECT_EQ(problem, std::strerror(EBADF));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(FinderRace, ARestoreNeverTakesASafetyCopyItsSaveMakesOrRemoves)
{
    const std::string oldText = "1 2 \n3 4 \n0\n5 6 \n7 8 \n1\n";
    const std::string newText = "9 9 \n9 9 \n2\n";
    for (const char* step : ownerSteps) {
        SCOPED_TRACE(step);
        TempFolder folder;
        std::string state = folder.file("state");
        std::string target = folder.write("drawing.cs", oldText);
        ASSERT_EQ(link(target.c_str(), folder.file("other.cs").c_str()), 0); // saved in place, with a copy
        std::vector<std::string> said;
        interleaving = {step, state, [&] {
                            for (const std::string& s : restoreInterruptedSaves(state))
                                said.push_back(s);
                        }};
        FileResult saved = saveWholeFile(target, newText, state);
        EXPECT_TRUE(saved.ok) << saved.reason;
        EXPECT_EQ(saved.note, "");
        EXPECT_EQ(interleaving.runs, 1) << "the save has no such step";
        EXPECT_TRUE(said.empty()) << said.front();
        EXPECT_EQ(folder.read("drawing.cs"), newText);
        EXPECT_EQ(filesIn(state), 0u);
    }
}

// Runs a save in a child that stops itself at `stopAt`; returns its pid
// once it has stopped.
pid_t saveStoppedAt(const char* stopAt, const std::string& target, const std::string& text,
                    const std::string& state)
{
    static const char* stopStep;
    stopStep = stopAt;
    pid_t pid = fork();
    if (pid == 0) {
        privateFileStep = [](const char*, const std::string&) {};
        saveStep = [](const char* step) {
            if (std::string(step) == stopStep)
                raise(SIGSTOP);
            return 0;
        };
        _exit(saveWholeFile(target, text, state).ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, WUNTRACED);
    EXPECT_TRUE(WIFSTOPPED(status)) << "the save has no step " << stopAt;
    return pid;
}

int finish(pid_t pid)
{
    kill(pid, SIGCONT);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FinderRace, ARestoreRacingASaveInProgressLeavesThatSaveAlone)
{
    // A save drops its safety copy while a starting program has it open but
    // not locked; the next save into the same file is half written when
    // that program locks the copy.
    TempFolder folder;
    std::string state = folder.file("state");
    const std::string first = "1 1 \n1 1 \n1\n";
    const std::string second = "2 2 \n2 2 \n2\n2 2 \n2 2 \n2\n2 2 \n2 2 \n2\n";
    const std::string third = "3 3 \n3 3 \n3\n";
    std::string target = folder.write("drawing.cs", first);
    ASSERT_EQ(link(target.c_str(), folder.file("other.cs").c_str()), 0);
    pid_t saving = saveStoppedAt("drop safety copy", target, second, state);
    pid_t next = 0;
    std::string seenByRestore;
    interleaving = {"opened", state, [&] {
                        EXPECT_EQ(finish(saving), 0);
                        next = saveStoppedAt("truncate", target, third, state);
                        seenByRestore = folder.read("drawing.cs");
                    }};
    std::vector<std::string> said = restoreInterruptedSaves(state);
    ASSERT_EQ(interleaving.runs, 1);
    EXPECT_TRUE(said.empty()) << said.front();
    EXPECT_EQ(seenByRestore, third + second.substr(third.size())) << "not the half-written save it should be";
    EXPECT_EQ(folder.read("drawing.cs"), seenByRestore) << "the old contents were put back over a save in progress";
    EXPECT_EQ(finish(next), 0);
    EXPECT_EQ(folder.read("drawing.cs"), third);
    EXPECT_EQ(folder.read("other.cs"), third);
    EXPECT_TRUE(restoreInterruptedSaves(state).empty());
    EXPECT_EQ(filesIn(state), 0u);
}

} // namespace
