// Nothing is lost, checked as invariants over random histories rather than
// the cases anyone thought of. Each history, made from its seed, is a
// sequence of steps: squares drawn, removed and put back (Redo), saves (replaced by a rename,
// or rewritten in place where the file has another name or extended
// attributes), saves cut by a kill or by a failing call at a random moment,
// other programs rewriting, truncating, appending to or replacing the file
// (also in the middle of a read), a second copy of the program saving the
// same file, threads that cannot be had, and restarts with the recovery
// question answered every way. After every step:
//   (a) the file holds one version some writer completed, and never an
//       older one once a newer one was complete;
//   (b) every drawing the user did not discard is on disk: in the file, or
//       in a journal (one whose sync never failed) that the next start offers;
//   (c) nothing the program did not make is removed;
//   (d) every success reported was true on disk;
//   (e) Redo brings back the drawing as it was before the Undo it undoes,
//       until a new square, New, Open or a restart forgets what could be
//       redone; with nothing to redo, it changes nothing.
// A program that ends by itself (a crash, an abort) fails the history too.
// A failing history is printed as steps a person can replay;
// BRENMO_HISTORY_SEED replays one seed; BRENMO_HISTORIES sets how many run
// (400 by default, in four shards), from the seed BRENMO_HISTORY_FIRST on;
// BRENMO_HISTORY_KEEP keeps a history's folder, BRENMO_HISTORY_STDERR lets
// the programs' standard error through. scripts/soak-histories plays many more.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <sstream>

#include "faults.h"
#include "files/drawingFile.h"
#include "program.h"
#include "recovery/journalRecords.h"

namespace history {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The digest of the drawing a text opens as (the squares before any damage).
std::uint64_t openedDigest(const std::string& text)
{
    SquareList squares;
    parseDrawing(text, squares);
    return digestOf(squares);
}

// A version of the file: what some writer wrote whole (or nothing: no file).
struct Version {
    std::optional<std::uint64_t> bytes; // digest of the bytes; none: no file
    std::uint64_t opens = 0;            // digest of the drawing it opens as
    bool complete = false;              // its writer finished it
};

// What a user left that the program must not touch, as a file and its bytes.
const char* const userFiles[] = {
    ".brenmo-save-notes.cs", ".brenmo-save-", ".brenmo-save-1.txt", "drawing.cs~", "notes.journal.txt",
    "state/brenmo/readme.txt", "state/brenmo/old.safety-copy.bak",
};

class History {
public:
    explicit History(unsigned seed) : seed(seed), random(seed)
    {
        std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
        std::string pattern = base + "/brenmo-history-XXXXXX";
        folder = mkdtemp(pattern.data());
        target = folder + "/drawing.cs";
        state = folder + "/state";
        fs::create_directories(state + "/brenmo");
        writeFile(folder + "/colorBank.txt", "1 0 0\n0 1 0\n0 0 1\n");
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        faults::forgetLostFiles();
        versions.push_back({std::nullopt, digest(""), true});
    }
    ~History()
    {
        main.kill();
        std::error_code ignored;
        if (!std::getenv("BRENMO_HISTORY_KEEP"))
            fs::remove_all(folder, ignored);
    }

    // Plays `steps` steps; false at the first broken invariant, with why.
    bool play(int steps)
    {
        say("start in an empty folder; the palette has three colours");
        setUp();
        for (int i = 0; i < steps && problem.empty(); i++)
            step();
        if (problem.empty() && main.running())
            check("the end", nullptr);
        return problem.empty();
    }

    const std::string& broken() const { return problem; }

    std::string told() const
    {
        std::ostringstream out;
        out << "History of seed " << seed << " (replay with BRENMO_HISTORY_SEED=" << seed << "):\n";
        for (size_t i = 0; i < steps.size(); i++)
            out << "  " << i + 1 << ". " << steps[i] << "\n";
        out << "Broken: " << problem << "\n";
        return out.str();
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random); }
    void say(const std::string& what) { steps.push_back(what); }
    void broken(const std::string& why)
    {
        if (problem.empty())
            problem = why;
    }

    // ------------------------------------------------------------ the world

    void setUp()
    {
        if (chance(0.6))
            otherWrites("rewrite", randomDrawing(pick(0, 6)));
        int kind = pick(0, 2);
        if (kind == 1)
            hardLink(true);
        else if (kind == 2)
            markWithAttribute();
        for (int n = pick(0, 2); n > 0; n--)
            plant();
        if (!startMain(""))
            return;
    }

    std::string randomDrawing(int squares)
    {
        std::ostringstream text;
        for (int i = 0; i < squares; i++)
            text << pick(-256, 255) << " " << pick(-236, 255) << " \n"
                 << pick(-256, 255) << " " << pick(-236, 255) << " \n"
                 << pick(0, 2) << "\n";
        return text.str();
    }

    // A drawing read in two halves side by side: over 4 MiB, its halves in
    // different colours, so a mix of two shows.
    std::string bigDrawing()
    {
        int first = pick(0, 2), second = 3 + pick(0, 2);
        static std::map<int, std::string> made;
        std::string& text = made[first * 8 + second];
        if (!text.empty())
            return text;
        const std::string square = "-100 -50 \n20 30 \n";
        text.reserve((4u << 20) + 4096);
        while (text.size() < (4u << 20) + 4096)
            text += square + std::to_string(text.size() < (2u << 20) ? first : second) + "\n";
        return text;
    }

    void hardLink(bool on)
    {
        std::string other = folder + "/drawing-link.cs";
        if (on && fs::exists(target) && !fs::exists(other)) {
            fs::create_hard_link(target, other);
            say("another program gives the drawing a second name (a hard link): saves rewrite it in place");
        } else if (!on && fs::exists(other)) {
            fs::remove(other);
            say("another program removes the drawing's second name");
        }
    }

    void markWithAttribute()
    {
        if (!fs::exists(target))
            writeFile(target, ""), noteOtherVersion();
        if (setxattr(target.c_str(), "user.xdg.origin.url", "https://example.org/d.cs", 24, 0) == 0)
            say("another program sets an extended attribute on the drawing: saves rewrite it in place");
    }

    bool inPlace() const
    {
        std::error_code e;
        return fs::exists(target) &&
               (fs::hard_link_count(target, e) > 1 || listxattr(target.c_str(), nullptr, 0) > 0);
    }

    void plant()
    {
        std::string name = userFiles[pick(0, static_cast<int>(std::size(userFiles)) - 1)];
        std::string bytes = "the user's own " + name + "\n";
        writeFile(folder + "/" + name, bytes);
        planted[name] = bytes;
        say("the user keeps a file of their own named " + name);
    }

    // The file as it is now is a version another program completed.
    void noteOtherVersion()
    {
        std::optional<std::uint64_t> bytes;
        std::uint64_t opens = digest("");
        if (fs::exists(target)) {
            std::string text = readFile(target);
            bytes = digest(text);
            opens = openedDigest(text);
        }
        versions.push_back({bytes, opens, true});
        newestComplete = versions.size() - 1;
        cutPending = false;
    }

    void otherWrites(const std::string& kind, const std::string& bytes)
    {
        if (kind == "rewrite") {
            writeFile(target, bytes);
            say("another program rewrites the drawing (" + std::to_string(bytes.size()) + " bytes)");
        } else if (kind == "append") {
            std::ofstream(target, std::ios::binary | std::ios::app) << bytes;
            say("another program appends " + std::to_string(bytes.size()) + " bytes to the drawing");
        } else if (kind == "truncate") {
            std::error_code e;
            auto size = fs::exists(target) ? fs::file_size(target, e) : 0;
            auto to = size > 0 ? static_cast<std::uintmax_t>(pick(0, static_cast<int>(size))) : 0;
            if (!fs::exists(target))
                return;
            fs::resize_file(target, to, e);
            say("another program cuts the drawing to " + std::to_string(to) + " bytes");
        } else {
            writeFile(target + ".other", bytes);
            fs::rename(target + ".other", target);
            say("another program replaces the drawing by a rename (" + std::to_string(bytes.size()) + " bytes)");
        }
        noteOtherVersion();
    }

    // ------------------------------------------------------------ the programs

    bool startMain(const std::string& answers)
    {
        Report report;
        bool started = main.start(folder, "answers=" + answers, report);
        if (!started) {
            broken("the program ended as it started: " + main.end());
            return false;
        }
        afterStart(report, answers);
        redoable.clear(); // a new program: nothing to redo
        redoKnown = true;
        last = report;
        held.insert(report.hash);
        return true;
    }

    // The start looked at files whose save was cut, and offered what a
    // program that ended without asking left unsaved.
    void afterStart(const Report& report, const std::string& answers)
    {
        cutPending = false;
        bool offered = std::any_of(report.boxes.begin(), report.boxes.end(), [](const std::string& box) {
            return box.find("Recover the drawing that was not saved") != std::string::npos;
        });
        for (const std::string& box : report.boxes)
            say("  it says: " + box);
        if (!owing)
            return;
        owing = false;
        bool yes = !answers.empty() && answers[0] == 'Y';
        if (!offered && owedStrictly) {
            broken("the drawing the killed program held unsaved was not offered at the next start");
            return;
        }
        bool isOwed = std::find(owed.begin(), owed.end(), report.hash) != owed.end() ||
                      (owedPlusOne && report.hashButLast == *owedPlusOne);
        // Where the journal was still being made or could not be kept, an
        // earlier drawing may come back instead: that program's, or one an
        // earlier start kept for later.
        isOwed = isOwed || (!owedStrictly && held.count(report.hash) > 0);
        if (offered && yes && !isOwed)
            broken("the drawing offered back is not the one the killed program held (" +
                   std::to_string(report.count) + " squares, not " + std::to_string(owedCount) + ")");
    }

    // No thread can be had, now and then; more often where the drawing is
    // big enough for its journal to be made on a thread of its own.
    std::string options(const std::string& line)
    {
        bool big = last.count >= 100000 || line.find(" open ") != std::string::npos;
        return chance(big ? 0.25 : 0.04) ? " threads=none" : "";
    }

    // A cut for a command that writes: a kill or a failing call at a random
    // moment among its first `calls` calls that change a file.
    std::string cut(std::string& told, int calls = 24)
    {
        int roll = pick(0, 3);
        if (roll < 2)
            return "";
        int at = pick(1, calls);
        if (roll == 2) {
            told = ", killed at its call " + std::to_string(at) + " that changes a file";
            return " cut=kill@" + std::to_string(at);
        }
        std::string error = chance(0.5) ? "EIO" : "ENOSPC";
        told = ", its call " + std::to_string(at) + " that changes a file failing with " + error;
        return " cut=" + error + "@" + std::to_string(at);
    }

    void step()
    {
        if (!main.running()) {
            restart();
            return;
        }
        int roll = pick(0, 99);
        if (roll < 30)
            draw();
        else if (roll < 38)
            command("undo", "the user presses Backspace");
        else if (roll < 42)
            command("redo", "the user chooses Edit > Redo");
        else if (roll < 48)
            tick();
        else if (roll < 63)
            save();
        else if (roll < 70)
            open(false);
        else if (roll < 71 || (roll < 72 && chance(0.3)))
            open(true);
        else if (roll < 76)
            leave("new");
        else if (roll < 79)
            leave("exit");
        else if (roll < 88)
            other();
        else if (roll < 91)
            secondCopySaves();
        else if (roll < 96) {
            say("the program is killed");
            owe(last, "", false);
            main.kill();
        } else if (roll < 98) {
            plant();
            check("", nullptr);
        } else {
            hardLink(!fs::exists(folder + "/drawing-link.cs"));
            check("", nullptr);
        }
    }

    // The journal's sync is due: it may fail, or the program end in it.
    void tick()
    {
        std::string told, how = cut(told, 2);
        command(how + " tick", "a second passes" + told);
    }

    void draw()
    {
        int x1 = pick(0, 511), y1 = pick(0, 491), x2 = pick(0, 511), y2 = pick(0, 491);
        std::string told, how = chance(0.3) ? cut(told, 3) : "";
        command(how + " draw " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
                    std::to_string(y2),
                "the user draws a square from (" + std::to_string(x1) + ", " + std::to_string(y1) + ") to (" +
                    std::to_string(x2) + ", " + std::to_string(y2) + ")" + told);
    }

    std::string answer() { return std::string(1, "YYNC"[pick(0, 3)]); }

    void save()
    {
        std::string told, answers = answer();
        std::string how = inPlace() ? " (in place)" : fs::exists(target) ? " (by a rename)" : " (a new file)";
        command("answers=" + answers + cut(told) + " save " + target,
                "File > Save as drawing.cs" + how + told + "; a question about another program's change is answered " +
                    answers);
    }

    void open(bool big)
    {
        std::string told, line, answers = answer();
        if (big) {
            otherWrites("rewrite", bigDrawing());
        }
        line = "answers=" + answers + " name=" + target;
        told = "File > Open drawing.cs; the save question is answered " + answers;
        if (chance(0.4) && fs::exists(target)) {
            std::string kinds[] = {"rewrite", "replace", "append", "truncate"};
            std::string kind = kinds[pick(0, 3)];
            std::string bytes = kind == "truncate" ? std::to_string(pick(0, static_cast<int>(fs::file_size(target))))
                                : kind == "append" ? randomDrawing(pick(1, 3))
                                : big && chance(0.5) ? bigDrawing()
                                                   : randomDrawing(pick(0, 5));
            writeFile(folder + "/change.bytes", bytes);
            int at = pick(1, 3);
            line += " readchange=" + std::to_string(at) + ":" + kind + ":" + folder + "/change.bytes";
            told += "; another program does '" + kind + "' to it at the program's read " + std::to_string(at);
            changeKind = kind;
            changeBytes = bytes;
        }
        command(line + " open " + target, told);
    }

    void leave(const std::string& word)
    {
        std::string told, answers = answer();
        command("answers=" + answers + " name=" + target + cut(told) + " " + word,
                "File > " + std::string(word == "new" ? "New" : "Exit") + "; the save question is answered " +
                    answers + told);
    }

    void other()
    {
        int roll = pick(0, 4);
        if (roll == 0)
            otherWrites("rewrite", randomDrawing(pick(0, 5)));
        else if (roll == 1)
            otherWrites("append", chance(0.5) ? randomDrawing(1) : "junk\n");
        else if (roll == 2)
            otherWrites("truncate", "");
        else if (roll == 3)
            otherWrites("replace", randomDrawing(pick(0, 5)));
        else
            markWithAttribute();
        check("", nullptr);
    }

    void secondCopySaves()
    {
        Program second;
        Report report;
        say("a second copy of the program starts (it closes any recovery question), draws a square and saves "
            "drawing.cs, answering Yes to a question about another program's change");
        if (!second.start(folder, "answers=C", report)) {
            broken("the second copy ended as it started: " + second.end());
            return;
        }
        Program::Outcome o = second.run("draw 10 10 60 60", report);
        if (o == Program::Outcome::reported) {
            versions.push_back({report.hash, report.hash, false});
            o = second.run("answers=Y save " + target, report);
        }
        if (o != Program::Outcome::reported) {
            broken("the second copy ended by itself: " + second.end());
            return;
        }
        bool saved = !report.dirty;
        if (saved) {
            versions.back().complete = true;
            newestComplete = versions.size() - 1;
            cutPending = false;
        }
        for (const std::string& box : report.boxes)
            say("  the second copy says: " + box);
        second.run("answers=N exit", report);
        check("", nullptr);
    }

    void restart()
    {
        if (chance(0.3))
            other();
        if (!problem.empty())
            return;
        std::string answers = std::string(1, "YYYNC"[pick(0, 4)]);
        say("the program starts again; a recovery question is answered " + answers);
        if (startMain(answers))
            check("", nullptr);
    }

    // A killed program owes its last drawing to the next start: the one it
    // held, or, for a change it was making, the drawing with that change.
    // Strictly where it had unsaved changes its journal held; where the
    // journal was still being made, or the user had been told it could not
    // be kept, or the user had just chosen to throw the drawing away, an
    // offer may not come, but what is offered must still be one of these.
    void owe(const Report& before, const std::string& word, bool discarding)
    {
        owed = {before.hash};
        owedCount = before.count;
        owedPlusOne.reset();
        if (word == "draw" || word == "redo")
            owedPlusOne = before.hash;
        if (word == "undo")
            owed.push_back(before.hashButLast);
        // An empty drawing is not offered back: there is nothing in it to lose.
        bool empty = before.count == 0 || (word == "undo" && before.count == 1);
        owedStrictly = before.dirty && before.journalComplete && !before.journalProblem && !discarding && !empty;
        owing = before.dirty || word == "draw" || word == "redo";
    }

    // ------------------------------------------------------------ a command and its checks

    void command(const std::string& line, const std::string& told)
    {
        std::string full = line + options(line);
        std::string word = commandWord(line);
        say(told + (full.find("threads=none") != std::string::npos ? " (no thread can be had)" : ""));
        // What a save in this command writes: File > Save, or a Yes to the save question.
        bool yes = line.rfind("answers=Y", 0) == 0;
        saving.reset();
        if (word == "save" || (yes && last.dirty && (word == "new" || word == "exit" || word == "open"))) {
            versions.push_back({last.hash, last.hash, false});
            saving = versions.size() - 1;
        }
        bool inPlaceNow = inPlace();
        bool discarding = line.rfind("answers=N", 0) == 0 && word != "save";
        Report before = last, report;
        Program::Outcome outcome = main.run(full, report);
        if (outcome == Program::Outcome::killed) {
            say("  the program was killed there");
            owe(before, word, discarding);
            if (saving && inPlaceNow)
                cutPending = true;
            noteChangeDuringRead(report);
            return;
        }
        if (outcome == Program::Outcome::exited) {
            say("  the program exited");
            owing = false;
            if (saving) // it left only once the drawing was saved
                checkSave(before, report, true);
            else
                check("", nullptr);
            return;
        }
        if (outcome == Program::Outcome::crashed) {
            broken("the program ended by itself (" + main.end() + ") in: " + told);
            return;
        }
        for (const std::string& box : report.boxes)
            say("  it says: " + box);
        if (!report.failedCall.empty())
            say("  the call that failed: " + report.failedCall);
        if (report.threadsRefused > 0)
            say("  threads refused: " + std::to_string(report.threadsRefused));
        if (saving)
            checkSave(before, report, false);
        noteChangeDuringRead(report);
        check(word, &report, &before);
        checkRedo(word, before, report);
        last = report;
        held.insert(report.hash);
    }

    static std::string commandWord(const std::string& line)
    {
        for (const char* w : {" draw", " undo", " redo", " tick", " save", " open", " new", " exit"})
            if (line.find(w) != std::string::npos || line.rfind(w + 1, 0) == 0)
                return w + 1;
        return "";
    }

    void noteChangeDuringRead(const Report& report)
    {
        if (report.changedDuringRead) {
            say("  (the other program's change came during the read)");
            noteOtherVersion();
        }
        changeKind.clear();
    }

    std::optional<std::uint64_t> fileDigest() const
    {
        if (!fs::exists(target))
            return std::nullopt;
        return digest(readFile(target));
    }

    // (d) a save that says it is done holds the drawing on disk.
    void checkSave(const Report& before, const Report& report, bool exited)
    {
        bool errorShown = std::any_of(report.boxes.begin(), report.boxes.end(), [](const std::string& box) {
            return box.find("Error!") != std::string::npos;
        });
        if (!exited && (report.dirty || errorShown))
            return; // not saved, and it said so
        // A change another program made while the command went on reading
        // (after the save) is that program's.
        if (!report.changedDuringRead && fileDigest() != before.hash) {
            broken("the save said it was done, but the file does not hold the drawing");
            return;
        }
        struct stat st;
        if (stat(target.c_str(), &st) == 0 && faults::lost(st.st_dev, st.st_ino)) {
            broken("the save said it was done, but the file's sync had failed");
            return;
        }
        const std::string& f = report.failedCall;
        bool mattered = f.rfind("fsync", 0) == 0 || f.rfind("fdatasync", 0) == 0 || f.rfind("rename", 0) == 0 ||
                        f.rfind("write", 0) == 0 || f.rfind("truncate", 0) == 0;
        if (!exited && report.boxes.empty() && mattered && f.find("/state/") == std::string::npos) {
            broken("the save said nothing of a call that failed: " + f);
            return;
        }
        versions[*saving].complete = true;
        newestComplete = *saving;
        cutPending = false;
    }

    // (e) What Redo brings back: the drawings before each Undo since the
    // last change that forgets them, the latest last. Unknown after an Open
    // or a New that left the drawing as it was (answered Cancel, or the
    // same drawing opened), or a square that was not drawn, until the next
    // change that surely forgets them.
    void checkRedo(const std::string& word, const Report& before, const Report& report)
    {
        bool forgets = word == "draw" || word == "open" || word == "new";
        if (word == "undo" && report.count + 1 == before.count) {
            redoable.push_back(before.hash);
        } else if (word == "redo" && redoKnown) {
            std::uint64_t expected = redoable.empty() ? before.hash : redoable.back();
            if (report.hash != expected)
                broken(redoable.empty() ? "Redo changed the drawing with nothing to redo"
                                        : "Redo did not bring back the drawing as it was before the Undo");
            if (!redoable.empty())
                redoable.pop_back();
        } else if (forgets) {
            redoable.clear();
            redoKnown = report.hash != before.hash;
        }
    }

    void check(const std::string& word, const Report* report, const Report* before = nullptr)
    {
        std::optional<std::uint64_t> now = fileDigest();
        // (a) one complete version, never older than the newest complete one.
        if (!cutPending) {
            bool found = false;
            for (size_t i = newestComplete; i < versions.size() && !found; i++)
                found = versions[i].bytes == now;
            if (!found) {
                bool older = false;
                for (size_t i = 0; i < newestComplete; i++)
                    older = older || versions[i].bytes == now;
                broken(older ? "the file went back to an older version after a newer one was complete"
                             : "the file holds no version any writer completed");
                return;
            }
        }
        // (c) nothing of the user's is removed.
        for (const auto& [name, bytes] : planted)
            if (readFile(folder + "/" + name) != bytes || !fs::exists(folder + "/" + name)) {
                broken("the user's file " + name + " was removed or changed");
                return;
            }
        if (!report)
            return;
        // An opened drawing is one version of the file, never a mix.
        if (word == "open" && report->hash != before->hash) {
            bool one = false;
            for (const Version& v : versions)
                one = one || v.opens == report->hash;
            if (!one) {
                broken("the drawing opened is no version the file ever held (" + std::to_string(report->count) +
                       " squares)");
                return;
            }
        }
        // (b) unsaved changes the program says it keeps are in a journal the disk keeps.
        if (report->dirty && report->journalComplete && !inJournal(report->hash))
            broken("the program has unsaved changes it says are kept, but no journal on disk holds them");
    }

    // Whether a journal in the state folder, not lost to a failed sync, replays to `hash`.
    bool inJournal(std::uint64_t hash) const
    {
        for (const auto& entry : fs::directory_iterator(state + "/brenmo")) {
            std::string name = entry.path().filename().string();
            if (name.find(".journal") == std::string::npos || name.find(".txt") != std::string::npos)
                continue;
            struct stat st;
            if (stat(entry.path().c_str(), &st) != 0 || faults::lost(st.st_dev, st.st_ino))
                continue;
            // Replayed once for each state of the file.
            auto key = std::make_tuple(st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            auto known = replayed.find(entry.path().string());
            if (known == replayed.end() || known->second.first != key) {
                SquareList squares;
                replayJournal(readFile(entry.path().string()), squares);
                known = replayed.insert_or_assign(entry.path().string(), std::make_pair(key, digestOf(squares))).first;
            }
            if (known->second.second == hash)
                return true;
        }
        return false;
    }

    unsigned seed;
    std::mt19937 random;
    std::string folder, target, state;
    std::vector<std::string> steps;
    std::string problem;
    std::map<std::string, std::string> planted;
    std::vector<Version> versions;
    size_t newestComplete = 0;
    bool cutPending = false; // an in-place save was killed, and no start has looked at it yet
    std::optional<size_t> saving;
    Program main;
    Report last;
    bool owing = false; // a killed program's drawing is owed to the next start
    std::vector<std::uint64_t> owed;
    std::optional<std::uint64_t> owedPlusOne;
    bool owedStrictly = false;
    std::size_t owedCount = 0;
    std::set<std::uint64_t> held; // every drawing the programs held
    std::vector<std::uint64_t> redoable; // what Redo brings back, the next last
    bool redoKnown = true;                // ...as far as the history can tell
    // Journals replayed, by path: the state of the file, and the digest of its drawing.
    mutable std::map<std::string, std::pair<std::tuple<ino_t, off_t, time_t, long>, std::uint64_t>> replayed;
    std::string changeKind, changeBytes;
};

int fromEnvironment(const char* name, int otherwise)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : otherwise;
}

// The histories in four shards of seeds, so that they run beside other tests.
class Histories : public testing::TestWithParam<int> {};

TEST_P(Histories, LoseNothing)
{
    faults::shareLostFiles();
    int perShard = fromEnvironment("BRENMO_HISTORIES", 400) / 4;
    int first = fromEnvironment("BRENMO_HISTORY_FIRST", 1) + GetParam() * perShard;
    if (const char* seed = std::getenv("BRENMO_HISTORY_SEED")) {
        if (GetParam() > 0)
            GTEST_SKIP() << "one seed is replayed, in the first shard";
        first = std::atoi(seed);
        perShard = 1;
    }
    // The first few broken histories whole, then one line each.
    int failed = 0;
    std::map<std::string, int> kinds;
    for (int seed = first; seed < first + perShard; seed++) {
        History history(static_cast<unsigned>(seed));
        if (history.play(30))
            continue;
        if (++failed <= 3)
            ADD_FAILURE() << history.told();
        else if (failed <= 40)
            ADD_FAILURE() << "Seed " << seed << ": " << history.broken();
        kinds[history.broken()]++;
    }
    if (failed > 0) {
        std::ostringstream summary;
        for (const auto& [why, n] : kinds)
            summary << "  " << n << " x " << why << "\n";
        ADD_FAILURE() << failed << " of " << perShard << " histories broke:\n" << summary.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Histories, testing::Range(0, 4));

} // namespace
} // namespace history
