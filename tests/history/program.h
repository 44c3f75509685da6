#pragma once

// One run of the program, from its start to its end, in a process of its
// own, as the history checker's other programs see it: it is started, given
// commands as a person would give them (with the answers to the questions
// they bring), and can be killed at any moment. The checker reads what the
// program says after each command: its drawing (as digests), whether it
// has unsaved changes, whether its journal holds them, and every message
// box it showed.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/squareList.h"

namespace history {

// What the program said after a command.
struct Report {
    bool dirty = false;
    std::size_t count = 0;
    std::uint64_t hash = 0, hashButLast = 0; // of the drawing's file text, and of it without its last square
    bool journalComplete = false;            // the journal holds every change, synced or due to be
    bool journalProblem = false;             // the user was told changes cannot all be kept
    bool changedDuringRead = false;
    int calls = 0;                           // calls that changed a file during the command
    int threadsRefused = 0;
    std::string failedCall;                  // the call made to fail, "" when none was
    std::vector<std::string> boxes;          // message boxes shown, "caption: text / detail"
};

// The digests a Report gives, of a drawing's text (FNV-1a, going on from `hash`).
std::uint64_t digest(std::string_view text, std::uint64_t hash = 14695981039346656037ull);
// The digest of the squares' file text, made as it is written.
std::uint64_t digestOf(const SquareList& squares);

class Program {
public:
    Program() = default;
    ~Program() { kill(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts the program in `folder` (its palette there); `options` as a
    // command's (answers for the questions at start). False when it ended
    // before it reported.
    bool start(const std::string& folder, const std::string& options, Report& report);
    // How a command ended.
    enum class Outcome { reported, killed, exited, crashed };
    // `line` is "[options] command args", see program.cpp.
    Outcome run(const std::string& line, Report& report);
    // Ends it at once, as SIGKILL does; it leaves what it leaves.
    void kill();
    bool running() const { return pid > 0; }
    // How it ended, for a history: "killed", "exit status 0", "signal 6"...
    const std::string& end() const { return ended; }

private:
    Outcome finish();

    pid_t pid = -1;
    int toProgram = -1;
    int fromProgram = -1;
    std::string ended;
};

} // namespace history
