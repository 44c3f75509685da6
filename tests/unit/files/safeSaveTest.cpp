// Saves that are cut short: whatever moment the program ends at, the file
// (and every other name it has) holds either the old drawing or the new one
// once the next start has looked at it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../../tempFolder.h"
#include "files/safeSave.h"
#include "files/safetyCopy.h"

namespace {

int stepsLeft = 0; // in the child: ends itself at this step

void endHere(const char*)
{
    if (--stepsLeft == 0)
        raise(SIGKILL);
}

// Saves `text` over `target` in a child that is killed before its `step`-th
// step; true when it was killed, false when the save ran to its end first.
bool saveKilledAt(int step, const std::string& target, const std::string& text, const std::string& state)
{
    pid_t pid = fork();
    if (pid == 0) {
        stepsLeft = step;
        saveStep = endHere;
        _exit(saveWholeFile(target, text, state).ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the save failed";
        return false;
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

size_t countStartingWith(const std::string& folder, const std::string& start)
{
    size_t n = 0;
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            n += entry.path().filename().string().rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

TEST(SafeSave, AKilledSaveLeavesTheOldOrTheNewFileAndNothingMixed)
{
    // The new drawing is shorter than the old one: written over it in place,
    // it is followed by the old tail until the file is cut to size.
    const std::string oldText = "-100 -50 \n20 30 \n2\n0 0 \n5 -7 \n0\n-1 -1 \n1 1 \n1\n";
    const std::string newText = "7 8 \n9 10 \n3\n";
    struct Case {
        const char* name;
        bool hardLink; // saved in place, as a file with two names must be
    } cases[] = {{"one name: replaced by a rename", false}, {"two names: rewritten in place", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string state = folder.file("state");
        std::string target = folder.write("drawing.cs", oldText);
        std::string other = folder.file("other-name.cs");
        if (c.hardLink) {
            ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
        }
        int step = 1;
        for (; saveKilledAt(step, target, newText, state); step++) {
            SCOPED_TRACE("killed at step " + std::to_string(step));
            std::vector<std::string> said = restoreInterruptedSaves(state); // the next start
            std::string now = folder.read("drawing.cs");
            EXPECT_TRUE(now == oldText || now == newText) << now;
            if (c.hardLink) {
                EXPECT_EQ(folder.read("other-name.cs"), now);
            }
            EXPECT_EQ(countStartingWith(state, ""), 0u) << "a safety copy stayed after the start";
            // The file goes back to the old drawing for the next try.
            folder.write("drawing.cs", oldText);
            if (c.hardLink) {
                ASSERT_EQ(std::filesystem::hard_link_count(target), 2u);
            }
        }
        EXPECT_GT(step, 4) << "the save has fewer steps than it should";
        EXPECT_EQ(folder.read("drawing.cs"), newText);
        if (c.hardLink) {
            EXPECT_EQ(folder.read("other-name.cs"), newText);
        }
        // The next save into the folder leaves no temporary file behind,
        // whatever the killed ones left.
        ASSERT_TRUE(saveWholeFile(folder.file("second.cs"), oldText, state).ok);
        EXPECT_EQ(countStartingWith(folder.path, ".brenmo-save-"), 0u);
    }
}

TEST(SafeSave, ACutShortInPlaceSaveIsPutBackAndSaidSo)
{
    TempFolder folder;
    std::string state = folder.file("state");
    const std::string oldText = "1 2 \n3 4 \n0\n5 6 \n7 8 \n1\n";
    std::string target = folder.write("drawing.cs", oldText);
    ASSERT_EQ(link(target.c_str(), folder.file("other.cs").c_str()), 0);
    // Killed right after the new text went over the old and before the
    // file was cut to its length.
    pid_t pid = fork();
    if (pid == 0) {
        saveStep = [](const char* step) {
            if (std::string(step) == "truncate")
                raise(SIGKILL);
        };
        _exit(saveWholeFile(target, "9 9 \n9 9 \n2\n", state).ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save had no truncate step";
    EXPECT_EQ(folder.read("drawing.cs").substr(0, 13), "9 9 \n9 9 \n2\n5") << "not the mixed file it should be";
    std::vector<std::string> said = restoreInterruptedSaves(state);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("drawing.cs\" was being saved when BrenmoV2 ended"), std::string::npos) << said[0];
    EXPECT_EQ(folder.read("drawing.cs"), oldText);
    EXPECT_EQ(folder.read("other.cs"), oldText);
    EXPECT_TRUE(restoreInterruptedSaves(state).empty()) << "said twice";
}

TEST(SafeSave, WithoutAPlaceForTheSafetyCopyTheSaveGoesOnAndSaysSo)
{
    TempFolder folder;
    std::string target = folder.write("drawing.cs", "old");
    ASSERT_EQ(link(target.c_str(), folder.file("other.cs").c_str()), 0);
    std::string notAFolder = folder.write("state", "a file where the folder should be");
    FileResult result = saveWholeFile(target, "new", notAFolder);
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_NE(result.note.find("without a safety copy"), std::string::npos) << result.note;
    EXPECT_EQ(folder.read("other.cs"), "new");
}

// What a save says of the file it wrote is that file as it is afterwards,
// whichever way it was written: a rename gives a new file, a rewrite in
// place (a file with another hard link) keeps the old one.
TEST(SafeSave, TheStampOfASaveIsTheFileItLeft)
{
    TempFolder folder;
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "rewritten in place" : "renamed into place");
        std::string target = folder.write(inPlace ? "linked.cs" : "plain.cs", "old contents\n");
        if (inPlace)
            std::filesystem::create_hard_link(target, folder.file("other name.cs"));
        FileStamp before = stampOf(target);
        FileResult saved = saveWholeFile(target, "new\n", folder.file("state"));
        ASSERT_TRUE(saved.ok) << saved.reason;
        EXPECT_TRUE(saved.stamp.known);
        EXPECT_TRUE(saved.stamp == stampOf(target));
        EXPECT_EQ(saved.stamp.size, 4);
        EXPECT_EQ(saved.stamp.inode == before.inode, inPlace);
    }
    EXPECT_FALSE(stampOf(folder.file("missing.cs")).known);
}

} // namespace
