// Saves that are cut short: whatever moment the program ends at, the file
// (and every other name it has) holds either the old drawing or the new one
// once the next start has looked at it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../../tempFolder.h"
#include "files/privateFile.h"
#include "files/safeSave.h"
#include "files/safetyCopy.h"

namespace {

int stepsLeft = 0; // in the child: ends itself at this step

int endHere(const char*)
{
    if (--stepsLeft == 0)
        raise(SIGKILL);
    return 0;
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

TEST(SafeSave, OnlyTheTemporaryFilesOfSavesGoNeverAUsersFileNamedAlike)
{
    TempFolder folder;
    std::string state = folder.file("state");
    // Names that start as a save's temporary file does, but are not one.
    const char* const usersFiles[] = {
        ".brenmo-save-notes.cs",
        ".brenmo-save-",
        ".brenmo-save-1234-",
        ".brenmo-save-1234-abc",                // random part too short
        ".brenmo-save-1234-abcdefghijklm",      // too long
        ".brenmo-save-1234-abcdefghijkl.cs",    // more after it
        ".brenmo-save--abcdefghijkl",           // no process id
        ".brenmo-save-12a4-abcdefghijkl",       // a process id that is no number
        ".brenmo-save-12345678901-abcdefghijkl", // longer than any process id
        ".brenmo-save-1234-ABCDEFGHIJKL",       // not the alphabet it is made of
        ".brenmo-save-1234-abcdef.hijkl",
        ".brenmo-save-1234_abcdefghijkl",
    };
    for (const char* name : usersFiles)
        folder.write(name, std::string("the user's own ") + name);
    // Temporary files that saves cut short left, as a save makes them.
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(PrivateFile::create(folder.path, ".brenmo-save-", "", 0600).held());
    ASSERT_EQ(countStartingWith(folder.path, ".brenmo-save-"), std::size(usersFiles) + 3);
    ASSERT_TRUE(saveWholeFile(folder.file("drawing.cs"), "1 2 \n3 4 \n0\n", state).ok);
    for (const char* name : usersFiles)
        EXPECT_EQ(folder.read(name), std::string("the user's own ") + name) << name << " was removed";
    EXPECT_EQ(countStartingWith(folder.path, ".brenmo-save-"), std::size(usersFiles)) << "a leftover stayed";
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
            return 0;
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

// Saves `text` over `target` in a child killed at its first `step`.
void saveKilledAtStep(const char* step, const std::string& target, const std::string& text, const std::string& state)
{
    static const char* killAt;
    killAt = step;
    pid_t pid = fork();
    if (pid == 0) {
        saveStep = [](const char* now) {
            if (std::string(now) == killAt)
                raise(SIGKILL);
            return 0;
        };
        _exit(saveWholeFile(target, text, state).ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save has no step " << step;
}

// Bytes that differ from offset to offset, and from one `seed` to another.
std::string patterned(size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed) * 13 + i / 97) % 26);
    return bytes;
}

void rewriteInPlace(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; // the same file, new bytes
}

// The next start puts back only what the cut save left: a file changed,
// replaced or removed since is left alone, with its copy, and the user is
// told where both are.
TEST(SafeSave, APutBackUndoesOnlyWhatTheCutSaveLeft)
{
    const std::string oldBytes = patterned(10000, 1);
    const std::string newBytes = patterned(9000, 2); // several pages, and shorter
    const std::string page = std::string(4096, '\0');
    auto newOverOld = [&](size_t upTo) { return newBytes.substr(0, upTo) + oldBytes.substr(upTo); };
    enum Outcome { putBack, whole, leftAlone };
    struct Case {
        const char* name;
        std::function<void(const std::string& target, TempFolder& folder)> after; // what happens after the cut
        Outcome outcome;
    } cases[] = {
        {"the new bytes over the old, not yet cut to size",
         [&](const std::string& t, TempFolder&) { rewriteInPlace(t, newOverOld(newBytes.size())); }, putBack},
        {"the first page of the new bytes written",
         [&](const std::string& t, TempFolder&) { rewriteInPlace(t, newOverOld(4096)); }, putBack},
        {"pages written back out of order, then cut to size",
         [&](const std::string& t, TempFolder&) {
             rewriteInPlace(t, oldBytes.substr(0, 4096) + newBytes.substr(4096, 4096) + oldBytes.substr(8192, 808));
         },
         putBack},
        {"the old bytes put back over the first page, not yet cut to size",
         [&](const std::string& t, TempFolder&) {
             rewriteInPlace(t, oldBytes.substr(0, 4096) + newOverOld(newBytes.size()).substr(4096));
         },
         putBack},
        {"all of the new bytes", [&](const std::string& t, TempFolder&) { rewriteInPlace(t, newBytes); }, whole},
        {"all of the old bytes, untouched", [&](const std::string&, TempFolder&) {}, whole},
        {"rewritten by another program",
         [&](const std::string& t, TempFolder&) { rewriteInPlace(t, "1 2 \n3 4 \n5\n"); }, leftAlone},
        {"appended to by another program",
         [&](const std::string& t, TempFolder&) { rewriteInPlace(t, newOverOld(newBytes.size()) + "1 2 \n3 4 \n5\n"); },
         leftAlone},
        {"cut short by another program",
         [&](const std::string& t, TempFolder&) { rewriteInPlace(t, newOverOld(newBytes.size()).substr(0, 100)); },
         leftAlone},
        {"one byte changed by another program",
         [&](const std::string& t, TempFolder&) {
             std::string bytes = newOverOld(newBytes.size());
             bytes[9500] = bytes[9500] == 'x' ? 'y' : 'x';
             rewriteInPlace(t, bytes);
         },
         leftAlone},
        {"another program's bytes in the first page",
         [&](const std::string& t, TempFolder&) { rewriteInPlace(t, page + newOverOld(newBytes.size()).substr(4096)); },
         leftAlone},
        {"replaced by another file holding what the save left",
         [&](const std::string& t, TempFolder& folder) {
             std::filesystem::rename(folder.write("elsewhere", newOverOld(newBytes.size())), t);
         },
         leftAlone},
        {"removed", [&](const std::string& t, TempFolder&) { std::filesystem::remove(t); }, leftAlone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string state = folder.file("state");
        std::string target = folder.write("drawing.cs", oldBytes);
        ASSERT_EQ(link(target.c_str(), folder.file("other.cs").c_str()), 0); // saved in place
        saveKilledAtStep("write in place", target, newBytes, state);
        ASSERT_EQ(countStartingWith(state, ""), 1u) << "no safety copy";
        c.after(target, folder);
        std::string before = std::filesystem::exists(target) ? folder.read("drawing.cs") : "(none)";
        std::vector<std::string> said = restoreInterruptedSaves(state); // the next start
        std::string after = std::filesystem::exists(target) ? folder.read("drawing.cs") : "(none)";
        switch (c.outcome) {
        case putBack:
            EXPECT_EQ(after, oldBytes);
            EXPECT_EQ(folder.read("other.cs"), oldBytes);
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find("were put back"), std::string::npos) << said[0];
            EXPECT_EQ(countStartingWith(state, ""), 0u);
            break;
        case whole:
            EXPECT_EQ(after, before);
            EXPECT_TRUE(said.empty()) << said[0];
            EXPECT_EQ(countStartingWith(state, ""), 0u);
            break;
        case leftAlone: {
            EXPECT_EQ(after, before) << "a file changed since the save was turned back";
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find("\"" + target + "\" was being saved"), std::string::npos) << said[0];
            EXPECT_NE(said[0].find("changed after that, so it was left as it is"), std::string::npos) << said[0];
            ASSERT_EQ(countStartingWith(state, ""), 1u) << "the copy went";
            std::string copy = std::filesystem::directory_iterator(state)->path().string();
            EXPECT_NE(said[0].find(copy), std::string::npos) << said[0];
            EXPECT_EQ(restoreInterruptedSaves(state).size(), 1u) << "the copy is not offered at the next start";
            break;
        }
        }
    }
}

// FNV-1a, as the first copies hashed the new contents.
std::string sizeAndHash(const std::string& bytes)
{
    unsigned long long hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return std::to_string(bytes.size()) + " " + std::to_string(hash) + "\n";
}

// A copy of the first version does not say what its save could leave: it
// goes once the file is whole, and is left alone, with the file, otherwise.
TEST(SafeSave, AFirstVersionSafetyCopyPutsNothingBack)
{
    const std::string oldText = "1 2 \n3 4 \n0\n5 6 \n7 8 \n1\n";
    const std::string newText = "9 9 \n9 9 \n2\n";
    struct Case {
        const char* name;
        std::string now;
        bool copyStays;
    } cases[] = {
        {"the old contents", oldText, false},
        {"the new contents", newText, false},
        {"the new contents over the old", newText + oldText.substr(newText.size()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string target = folder.write("drawing.cs", c.now);
        std::filesystem::create_directories(folder.file("state"));
        std::string copy = folder.write("state/1-1.safety-copy", "BrenmoV2 safety copy 1\n" + sizeAndHash(newText) +
                                                                     std::to_string(target.size()) + "\n" + target +
                                                                     "\n" + oldText);
        std::vector<std::string> said = restoreInterruptedSaves(folder.file("state"));
        EXPECT_EQ(folder.read("drawing.cs"), c.now);
        EXPECT_EQ(std::filesystem::exists(copy), c.copyStays);
        ASSERT_EQ(said.size(), c.copyStays ? 1u : 0u);
        if (c.copyStays) {
            EXPECT_NE(said[0].find("so it was left as it is. Its contents from before that save are kept in " + copy),
                      std::string::npos)
                << said[0];
        }
    }
}

// The descriptor this process holds on a file whose path starts with
// `start`, and that path; -1 when there is none.
int descriptorOf(const std::string& start, std::string* path = nullptr)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(start, 0) == 0) {
            if (path)
                *path = target;
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

// From this step on, the file the save writes fails every write and every
// change of size, as a failing disk does: its descriptor is made read-only.
const char* failFrom = "";
std::string failingFile; // the start of its path

int failingDisk(const char* step)
{
    if (std::string(step) != failFrom)
        return 0;
    std::string path;
    int fd = descriptorOf(failingFile, &path);
    int readOnly = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || readOnly < 0 || dup2(readOnly, fd) < 0)
        _exit(3);
    close(readOnly);
    return 0;
}

TEST(SafeSave, AFailingDiskLeavesTheOldFileOrItsSafetyCopyForTheNextStart)
{
    const std::string oldText = "-100 -50 \n20 30 \n2\n0 0 \n5 -7 \n0\n-1 -1 \n1 1 \n1\n";
    const std::string newText = "7 8 \n9 10 \n3\n";
    struct Case {
        const char* name;
        bool hardLink;   // rewritten in place, as a file with two names must be
        const char* failFrom;
        bool temporary;  // the failing file is the save's temporary one
        bool mixed;      // the file holds neither the old text nor the new when the save gives up
    } cases[] = {
        {"a rename: the temporary file's writes fail", false, "write temporary", true, false},
        {"in place: every write fails", true, "write in place", false, false},
        {"in place: the truncate after the new bytes fails, and every write after it", true, "truncate", false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string state = folder.file("state");
        std::string target = folder.write("drawing.cs", oldText);
        if (c.hardLink) {
            ASSERT_EQ(link(target.c_str(), folder.file("other.cs").c_str()), 0);
        }
        // The save runs in a program that ends after it, as the user may.
        pid_t pid = fork();
        if (pid == 0) {
            failFrom = c.failFrom;
            failingFile = c.temporary ? folder.file(".brenmo-save-") : target;
            saveStep = failingDisk;
            FileResult result = saveWholeFile(target, newText, state);
            std::ofstream(folder.file("reason.txt")) << result.reason;
            _exit(result.ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 1) << "the save did not fail";
        std::string reason = folder.read("reason.txt");
        std::string now = folder.read("drawing.cs");
        EXPECT_EQ(now != oldText && now != newText, c.mixed) << now;
        if (c.mixed) {
            EXPECT_EQ(countStartingWith(state, ""), 1u) << "the one whole copy of the old drawing went";
            EXPECT_NE(reason.find("puts them back from a safety copy when it next starts"), std::string::npos)
                << reason;
        }
        std::vector<std::string> said = restoreInterruptedSaves(state); // the next start
        EXPECT_EQ(said.size(), c.mixed ? 1u : 0u);
        EXPECT_EQ(folder.read("drawing.cs"), oldText);
        if (c.hardLink) {
            EXPECT_EQ(folder.read("other.cs"), oldText);
        }
        EXPECT_EQ(countStartingWith(state, ""), 0u) << "a safety copy stayed after the start";
        EXPECT_EQ(countStartingWith(folder.path, ".brenmo-save-"), 0u);
    }
}

TEST(SafeSave, AFailedPutBackIsMendedByTheNextSaveInTheSameRun)
{
    // The put-back fails; the program goes on, and the next save of the
    // same file succeeds: no copy is left to put the older text back later.
    TempFolder folder;
    std::string state = folder.file("state");
    const std::string oldText = "1 2 \n3 4 \n0\n5 6 \n7 8 \n1\n";
    std::string target = folder.write("drawing.cs", oldText);
    ASSERT_EQ(link(target.c_str(), folder.file("other.cs").c_str()), 0);
    pid_t pid = fork();
    if (pid == 0) {
        failFrom = "truncate";
        failingFile = target;
        saveStep = failingDisk;
        bool failed = !saveWholeFile(target, "9 9 \n9 9 \n2\n", state).ok;
        saveStep = [](const char*) { return 0; };
        bool saved = saveWholeFile(target, "3 3 \n4 4 \n5\n", state).ok;
        _exit(failed && saved ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(countStartingWith(state, ""), 0u);
    EXPECT_TRUE(restoreInterruptedSaves(state).empty());
    EXPECT_EQ(folder.read("drawing.cs"), "3 3 \n4 4 \n5\n");
}

// A step of the save made to fail, as the system would, through its hook.
const char* injectAt = "";
int injected = 0;

int failingStep(const char* step)
{
    return std::string(step) == injectAt ? injected : 0;
}

// A sync that fails is a save that failed, whichever it is: the old file
// stays, or the new one is there and the save says it may not survive a
// crash; a safety copy whose name is not on disk is none.
TEST(SafeSave, AFailedSyncIsNeverReportedAsASave)
{
    const std::string oldText = "1 2 \n3 4 \n0\n5 6 \n7 8 \n1\n";
    const std::string newText = "9 9 \n9 9 \n2\n";
    struct Case {
        const char* name;
        bool hardLink; // rewritten in place
        const char* step;
        int error;
        bool ok;
        const char* now;  // what the file holds after the save
        const char* said; // in its reason, or its note when it is ok
    } cases[] = {
        {"the temporary file's sync", false, "sync temporary", EIO, false, "old", "Input/output error"},
        {"the rename's folder sync", false, "sync folder", EIO, false, "new",
         "the file was replaced, but the change could not be written to the disk (Input/output error), so it may "
         "not survive a crash"},
        {"the rename's folder sync, for want of room", false, "sync folder", ENOSPC, false, "new",
         "No space left on device"},
        {"the file's sync in place", true, "sync in place", EIO, false, "old", "Input/output error"},
        {"the safety copy's sync", true, "sync safety copy", EIO, true, "new",
         "without a safety copy of its old contents"},
        {"the safety copy's folder sync", true, "sync safety folder", EIO, true, "new",
         "without a safety copy of its old contents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string state = folder.file("state");
        std::string target = folder.write("drawing.cs", oldText);
        if (c.hardLink) {
            ASSERT_EQ(link(target.c_str(), folder.file("other.cs").c_str()), 0);
        }
        injectAt = c.step;
        injected = c.error;
        saveStep = failingStep;
        FileResult result = saveWholeFile(target, newText, state);
        saveStep = [](const char*) { return 0; };
        EXPECT_EQ(result.ok, c.ok) << result.reason;
        EXPECT_NE((c.ok ? result.note : result.reason).find(c.said), std::string::npos)
            << result.reason << result.note;
        EXPECT_EQ(folder.read("drawing.cs"), std::string(c.now) == "new" ? newText : oldText);
        if (std::string(c.now) == "new") {
            EXPECT_TRUE(result.stamp == stampOf(target)) << "the program would take its own file for another's";
        }
        EXPECT_EQ(countStartingWith(state, ""), 0u) << "a safety copy stayed";
        EXPECT_EQ(countStartingWith(folder.path, ".brenmo-save-"), 0u);
    }
}

TEST(SafeSave, AFileReplacedByItsRenameIsSavedWhateverClosingSays)
{
    TempFolder folder;
    std::string target = folder.write("drawing.cs", "old");
    failingFile = folder.file(".brenmo-save-");
    // The temporary file's descriptor is gone before it is closed: closing it fails.
    saveStep = [](const char* step) {
        if (std::string(step) == "rename")
            close(descriptorOf(failingFile));
        return 0;
    };
    FileResult result = saveWholeFile(target, "new", folder.file("state"));
    saveStep = [](const char*) { return 0; };
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(folder.read("drawing.cs"), "new");
}

TEST(SafeSave, ADamagedSafetyCopyIsReportedAndTouchesNothing)
{
    const std::string header = "BrenmoV2 safety copy 1\n3 12345\n";
    struct Case {
        const char* name;
        std::string lengthLine; // the length of the target's path, and what follows
    } cases[] = {
        {"a length that wraps past the end of memory", "18446744073709551615\n"},
        {"a length near the largest there is", "18446744073709551600\n"},
        {"a length longer than the copy", "400\n"},
        {"a length that is no number", "twelve\n"},
        {"no length", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string target = folder.write("drawing.cs", "old");
        std::filesystem::create_directories(folder.file("state"));
        std::string copy = folder.write("state/1-1.safety-copy", header + c.lengthLine + target + "\nput back\n");
        std::vector<std::string> said = restoreInterruptedSaves(folder.file("state"));
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("could not be read"), std::string::npos) << said[0];
        EXPECT_EQ(folder.read("drawing.cs"), "old");
        EXPECT_TRUE(std::filesystem::exists(copy)) << "the copy went";
    }
}

TEST(SafeSave, ASafetyCopyCutShortIsReportedAndTouchesNothing)
{
    TempFolder folder;
    std::string state = folder.file("state");
    const std::string oldText = "1 2 \n3 4 \n0\n5 6 \n7 8 \n1\n";
    std::string target = folder.write("drawing.cs", oldText);
    ASSERT_EQ(link(target.c_str(), folder.file("other.cs").c_str()), 0);
    saveKilledAtStep("truncate", target, "9 9 \n9 9 \n2\n", state);
    std::string left = folder.read("drawing.cs");
    ASSERT_EQ(countStartingWith(state, ""), 1u);
    std::filesystem::path copy = std::filesystem::directory_iterator(state)->path();
    std::filesystem::resize_file(copy, std::filesystem::file_size(copy) - 1); // its old bytes' last one lost
    std::vector<std::string> said = restoreInterruptedSaves(state);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("could not be read"), std::string::npos) << said[0];
    EXPECT_EQ(folder.read("drawing.cs"), left);
    EXPECT_TRUE(std::filesystem::exists(copy));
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

// Contents made as they are written: the pieces land in order, renamed into
// place or rewritten in place; contents that cannot all be made leave the
// old file as it was, with the maker's reason, and no temporary file.
TEST(SafeSave, ContentsMadePieceByPieceAreSavedWholeOrNotAtAll)
{
    TempFolder folder;
    std::string pieces[] = {"first piece\n", std::string(100000, 'x'), "\n", "", "last\n"};
    std::string whole;
    for (const std::string& piece : pieces)
        whole += piece;
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "rewritten in place" : "renamed into place");
        std::string name = inPlace ? "linked.cs" : "plain.cs";
        std::string target = folder.write(name, "old contents\n");
        if (inPlace)
            std::filesystem::create_hard_link(target, folder.file("other " + name));
        for (int madeBeforeFailing : {0, 2, 4}) {
            FileResult failed = saveWholeFile(
                target,
                [&](const PieceWriter& write, std::string& reason) {
                    for (int i = 0; i < madeBeforeFailing; i++)
                        if (!write(pieces[i]))
                            return false;
                    reason = "cannot make the rest";
                    return false;
                },
                folder.file("state"));
            EXPECT_FALSE(failed.ok);
            EXPECT_EQ(failed.reason, "cannot make the rest");
            EXPECT_EQ(folder.read(name), "old contents\n") << "after " << madeBeforeFailing << " pieces";
            EXPECT_EQ(countStartingWith(folder.path, ".brenmo-save-"), 0u);
        }
        FileResult saved = saveWholeFile(
            target,
            [&](const PieceWriter& write, std::string&) {
                for (const std::string& piece : pieces)
                    if (!write(piece))
                        return false;
                return true;
            },
            folder.file("state"));
        ASSERT_TRUE(saved.ok) << saved.reason;
        EXPECT_EQ(folder.read(name), whole);
        if (inPlace) {
            EXPECT_EQ(folder.read("other " + name), whole);
        }
    }
}

// A save in place that fails for want of room puts the old bytes back: the
// file holds what it held, and the failure gives its stamp as it is now, so
// that the program does not take its own put-back for another program's
// change.
TEST(SafeSave, AFailedSaveInPlaceGivesTheStampOfTheOldBytesPutBack)
{
    TempFolder folder;
    const std::string oldText = "1 2 \n3 4 \n0\n";
    std::string target = folder.write("drawing.cs", oldText);
    ASSERT_EQ(link(target.c_str(), folder.file("other.cs").c_str()), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // No file may grow past the old one's size: the new text fails, the
        // old one fits.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{oldText.size(), oldText.size()};
        setrlimit(RLIMIT_FSIZE, &limit);
        FileResult result = saveWholeFile(target, std::string(4096, '7'), folder.file("state"));
        _exit(result.ok ? 1 : !result.stamp.known ? 2 : !(result.stamp == stampOf(target)) ? 3 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved; 2: no stamp; 3: not the file's stamp";
    EXPECT_EQ(folder.read("drawing.cs"), oldText);
}

} // namespace
