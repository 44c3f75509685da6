/*
 * Keeps a replayable log of a drawing's changes on disk and brings back a drawing from a log left
 * behind. RecoveryJournal writes the header and one record per square through start(), then
 * appends a record per change, and discard() deletes the file. LeftJournal::findNewest() lists the
 * folder, tries the logs newest first and rebuilds the squares with replayJournal(). The two sides
 * meet in the text format and in the flock on the open descriptor: the writer holds it while its
 * journal is active, so the finder passes over that file.
 */
#include "recoveryJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <vector>

namespace {

const std::string_view header = "BrenmoV2 recovery journal 1\n";
// The part of the header before its version number. It must stay a prefix of `header`, since
// replayJournal() uses it to tell a journal of another version from a file that is no journal.
const std::string_view headerStart = "BrenmoV2 recovery journal ";
const std::string_view suffix = ".journal";

long long nowMs()
{
    using namespace std::chrono;
    // The steady clock doesn't jump when the system time is set, but its values mean something
    // only as differences.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Floats in their shortest form that reads back to the same value.
void appendNumber(std::string& out, float value)
{
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

// Appends the record that adds `s`.
void appendRecord(std::string& out, const ColoredSquare& s)
{
    // A square from (0, 0.5) to (1, 2) with color 3 becomes "A 0 0.5 1 2 3" and a line break.
    // parseAdd() expects exactly this order and single spaces.
    out += 'A';
    for (float v : {s.square.topLeft[0], s.square.topLeft[1], s.square.bottomRight[0], s.square.bottomRight[1]}) {
        out += ' ';
        appendNumber(out, v);
    }
    char index[16];
    out += ' ';
    out.append(index, std::to_chars(index, index + sizeof index, s.color).ptr);
    out += '\n';
}

// Creates the folder and the missing ones above it (mode 0700); the folder
// itself must be a real folder of this user, not a link to somewhere else.
bool makeFolder(const std::string& folder)
{
    // The search starts at 1 to pass the leading slash: "/a/b/c" makes "/a", "/a/b", then, with no
    // slash left, the whole path.
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    // mkdir's EEXIST also comes back for a plain file or a link, so what stands there is looked
    // at, with lstat so that a link isn't followed.
    if (lstat(folder.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        // The caller turns errno into its message, so the refusal needs a value of its own here.
        errno = S_ISLNK(st.st_mode) ? ELOOP : EPERM;
        return false;
    }
    return true;
}

// Parses "A x1 y1 x2 y2 color"; false when the line is anything else.
bool parseAdd(std::string_view line, ColoredSquare& s)
{
    if (line.substr(0, 2) != "A ")
        return false;
    const char* p = line.data() + 2;
    const char* end = line.data() + line.size();
    float* corners[] = {&s.square.topLeft[0], &s.square.topLeft[1], &s.square.bottomRight[0],
                        &s.square.bottomRight[1]};
    for (float* c : corners) {
        auto [next, ec] = std::from_chars(p, end, *c);
        // from_chars stops at the first character that isn't part of the number. It must be a
        // space, and `end` is tested first so nothing past the line is read.
        if (ec != std::errc() || next == end || *next != ' ')
            return false;
        p = next + 1;
    }
    auto [next, ec] = std::from_chars(p, end, s.color);
    // The color must reach the end of the line: "A 0 0 1 1 3 " with a trailing space is refused.
    return ec == std::errc() && next == end;
}

} // namespace

std::string journalFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') // a relative one is to be ignored
        return std::string(state) + "/brenmo";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/brenmo";
    return "";
}

FileResult replayJournal(std::string_view text, std::list<ColoredSquare>& squares)
{
    squares.clear();
    size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return FileResult{}; // not even the header was written: nothing to recover
    std::string_view first = text.substr(0, end + 1);
    if (first != header) {
        if (first.substr(0, headerStart.size()) == headerStart)
            return failure("a journal of another version", 1);
        return failure("not a recovery journal", 1);
    }
    long long line = 1;
    for (size_t pos = end + 1; (end = text.find('\n', pos)) != std::string_view::npos; pos = end + 1) {
        line++;
        std::string_view record = text.substr(pos, end - pos);
        ColoredSquare s;
        if (record == "R") {
            // pop_back() on an empty list is undefined, so a surplus "R" has to be caught here.
            if (squares.empty())
                return failure("it removes a square that is not there", line);
            squares.pop_back();
        } else if (parseAdd(record, s)) {
            squares.push_back(s);
        } else {
            return failure("\"" + visibleToken(record.substr(0, 40)) + "\" is not a record", line);
        }
    }
    return FileResult{}; // what follows the last line break was cut short
}

// ---------------------------------------------------------------- RecoveryJournal

void RecoveryJournal::start(const std::list<ColoredSquare>& squares)
{
    if (active() || folder.empty())
        return;
    // Callers pass strerror(errno) as the argument, so the reason is fixed before unlink and close
    // can change errno. Afterwards the journal is inactive: added() and removedLast() do nothing,
    // and a later start() may try again without a second message.
    auto fail = [&](const std::string& reason) {
        if (!warned)
            std::cerr << "brenmo: cannot keep a recovery journal in " << folder << ": " << reason << "\n";
        warned = true;
        if (fd >= 0) {
            unlink(path.c_str());
            close(fd);
            fd = -1;
        }
    };
    if (!makeFolder(folder))
        return fail(std::strerror(errno));
    static std::minstd_rand random(std::random_device{}());
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        path = folder + "/" + std::to_string(getpid()) + "-" + std::to_string(random() % 1000000) +
               std::string(suffix);
        // O_EXCL refuses a name already taken, so no other journal is overwritten; only that case
        // draws a new number. O_CLOEXEC keeps a program started from here from inheriting the
        // descriptor, and with it the lock.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(std::strerror(errno));
    // Locked before any text goes in, so a finder doesn't read a half-written drawing. The system
    // drops the lock when the process ends, however it ends.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(std::strerror(errno));
    std::string text(header);
    text.reserve(header.size() + squares.size() * 32);
    for (const ColoredSquare& s : squares)
        appendRecord(text, s);
    if (!writeAll(fd, text) || fdatasync(fd) != 0)
        return fail(std::strerror(errno));
    lastSync = nowMs();
}

void RecoveryJournal::added(const ColoredSquare& square)
{
    std::string text;
    appendRecord(text, square);
    append(text);
}

void RecoveryJournal::removedLast()
{
    append("R\n");
}

// Each record is handed to the system at once, so that a killed program
// loses nothing; it reaches the disk itself at most about a second later.
void RecoveryJournal::append(const std::string& text)
{
    if (!active())
        return;
    if (!writeAll(fd, text)) {
        // A journal with a record missing would bring back the wrong drawing.
        std::cerr << "brenmo: the recovery journal " << path << " is given up: " << std::strerror(errno)
                  << "\n";
        warned = true;
        discard();
        return;
    }
    long long now = nowMs();
    // fdatasync waits for the disk, so it isn't run for each record. With lastSync at 5000, a
    // record at 5400 is only written; one at 6000 syncs both.
    if (now - lastSync >= 1000) {
        fdatasync(fd);
        lastSync = now;
    }
}

void RecoveryJournal::discard()
{
    if (!active())
        return;
    // Once the descriptor is closed, a finder could lock the file and offer it, so the name must
    // go first.
    unlink(path.c_str()); // while the lock is still held
    close(fd);
    fd = -1;
}

// ---------------------------------------------------------------- LeftJournal

LeftJournal::~LeftJournal()
{
    if (fd >= 0)
        close(fd);
}

LeftJournal::LeftJournal(LeftJournal&& other) noexcept
    : path(std::move(other.path)), fd(other.fd), squares(std::move(other.squares))
{
    // The descriptor carries the lock and has one owner; without this the source's destructor
    // would close it.
    other.fd = -1;
}

LeftJournal& LeftJournal::operator=(LeftJournal&& other) noexcept
{
    if (this != &other) {
        // Letting go of the journal held so far releases its lock but leaves its file on disk.
        if (fd >= 0)
            close(fd);
        path = std::move(other.path);
        fd = other.fd;
        squares = std::move(other.squares);
        other.fd = -1;
    }
    return *this;
}

void LeftJournal::remove()
{
    if (fd < 0)
        return;
    // Same order as in RecoveryJournal::discard(). The squares go too, so a caller must be done
    // with drawing() before this.
    unlink(path.c_str());
    close(fd);
    fd = -1;
    squares.clear();
}

LeftJournal LeftJournal::findNewest(const std::string& folder)
{
    struct Candidate {
        std::string path;
        long long modified;
    };
    std::vector<Candidate> candidates;
    struct stat st;
    if (folder.empty() || lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return LeftJournal();
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // For "12-345.journal", 14 characters, the comparison starts at 6. A file named just
            // ".journal" is not taken.
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                candidates.push_back({folder + "/" + name, 0});
        }
        closedir(dir);
    }
    for (Candidate& c : candidates) {
        // Times are read once, before sorting, so the order can't shift midway. A file whose time
        // can't be read keeps 0 and sorts behind those with later times.
        if (lstat(c.path.c_str(), &st) == 0)
            c.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });

    for (const Candidate& c : candidates) {
        auto report = [&](const std::string& reason) {
            std::cerr << "brenmo: " << c.path << ": " << reason << "; it is left as it is\n";
        };
        // Made afresh for each candidate: every `continue` below destroys it, which closes the
        // file and drops any lock.
        LeftJournal left;
        left.path = c.path;
        // Without O_NONBLOCK, opening a named pipe that has no writer would hang before the check
        // for a regular file is reached.
        left.fd = open(c.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (left.fd < 0) {
            report(errno == ELOOP ? "Is a symbolic link, not a journal" : std::strerror(errno));
            continue;
        }
        if (fstat(left.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            report(notRegularReason(st.st_mode));
            continue;
        }
        // Taken before reading and kept in the returned object, so two programs starting together
        // can't both take the same journal.
        if (flock(left.fd, LOCK_EX | LOCK_NB) != 0)
            continue; // a running program's
        std::string text;
        if (!readAll(left.fd, text)) {
            report(std::strerror(errno));
            continue;
        }
        FileResult replayed = replayJournal(text, left.squares);
        if (!replayed.ok) {
            report("line " + std::to_string(replayed.line) + ": " + replayed.reason);
            continue;
        }
        // Reached by a file without a complete header line, one with only the header, or one whose
        // "R" records took back each square.
        if (left.squares.empty()) {
            left.remove(); // nothing to recover
            continue;
        }
        return left;
    }
    return LeftJournal();
}
