#include "recovery/recoveryJournal.h"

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
#include <random>
#include <new>
#include <thread>
#include <vector>

#include "text/translation.h"

namespace {

const std::string_view header = "BrenmoV2 recovery journal 1\n";
const std::string_view headerStart = "BrenmoV2 recovery journal ";
const std::string_view suffix = ".journal";
const std::string_view unfinishedSuffix = ".journal-new"; // being made: the finder leaves it

void noStep(const char*) {}

long long nowMs()
{
    using namespace std::chrono;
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
        if (ec != std::errc() || next == end || *next != ' ')
            return false;
        p = next + 1;
    }
    auto [next, ec] = std::from_chars(p, end, s.color);
    return ec == std::errc() && next == end;
}

// Lines of a journal, fed in pieces as they are read, replayed onto a drawing.
class Replay {
public:
    explicit Replay(SquareList& squares) : squares(squares) { squares.clear(); }

    // False once the journal proved damaged.
    bool feed(std::string_view text)
    {
        for (size_t end; result.ok && (end = text.find('\n')) != std::string_view::npos;) {
            if (carry.empty()) {
                line(text.substr(0, end));
            } else {
                carry.append(text.data(), end);
                line(carry);
                carry.clear();
            }
            text.remove_prefix(end + 1);
        }
        if (result.ok)
            carry.append(text.data(), text.size());
        return result.ok;
    }

    // What follows the last line break was cut short by a sudden end.
    FileResult finish() const { return result; }

private:
    void line(std::string_view record)
    {
        number++;
        ColoredSquare s;
        if (number == 1) {
            if (record != header.substr(0, header.size() - 1))
                result = failure(record.substr(0, headerStart.size()) == headerStart ? _("a journal of another version")
                                                                                     : _("not a recovery journal"),
                                 1);
        } else if (record == "R") {
            if (squares.empty())
                result = failure(_("it removes a square that is not there"), number);
            else
                squares.pop_back();
        } else if (parseAdd(record, s)) {
            squares.push_back(s);
        } else {
            result = failure(translation::fill(_("\"%s\" is not a record"), {visibleToken(record.substr(0, 40))}),
                             number);
        }
    }

    SquareList& squares;
    std::string carry; // the start of a line that goes on in the next piece
    long long number = 0;
    FileResult result;
};

} // namespace

void (*journalStep)(const char* step) = noStep;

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

FileResult replayJournal(std::string_view text, SquareList& squares)
{
    Replay replay(squares);
    replay.feed(text);
    return replay.finish();
}

// ---------------------------------------------------------------- RecoveryJournal

void RecoveryJournal::start(const SquareList& squares)
{
    if (active())
        return;
    if (folder.empty()) {
        if (!noFolderSaid)
            translation::printError(
                std::string("brenmo: ") +
                _("neither XDG_STATE_HOME nor HOME is set, so unsaved changes cannot be kept for recovery"));
        noFolderSaid = true;
        return;
    }
    long long now = nowMs();
    if (now < nextStart)
        return;
    auto startFailed = [&](int error) {
        // Each try writes the whole drawing: wait longer after each failure.
        startDelay = std::min(std::max(startDelay * 2, 2000LL), 60000LL);
        nextStart = nowMs() + startDelay;
        fail(std::strerror(error));
    };
    if (!makePrivateFolder(folder))
        return startFailed(errno);
    static std::minstd_rand random(std::random_device{}());
    std::string name, unfinished;
    int made = -1;
    for (int attempt = 0; attempt < 100 && made < 0; attempt++) {
        name = folder + "/" + std::to_string(getpid()) + "-" + std::to_string(random() % 1000000);
        unfinished = name + std::string(unfinishedSuffix);
        made = open(unfinished.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0 && errno != EEXIST)
            return startFailed(errno);
        if (made < 0)
            continue;
        journalStep("created");
        // A finder that came in between took it for what a killed start left
        // and removed it: then another is made.
        if (flock(made, LOCK_EX) != 0 || !stillNamed(made, unfinished)) {
            close(made);
            made = -1;
            errno = EEXIST;
        }
    }
    if (made < 0)
        return startFailed(errno);
    journalStep("locked");
    fd = made;
    temporary = unfinished;
    path = name + std::string(suffix);
    making = true;
    pending.clear();
    madeSize = 0;
    cancelled = false;
    if (squares.size() < writtenAside) {
        makeResult = write(squares);
        finishMaking();
    } else {
        // The squares as they are now are shared, not copied; changes meanwhile wait in `pending`.
        makeResult = stillMaking;
        maker = std::thread([this, base = squares] { makeResult = write(base); });
    }
}

// Writes the journal's first text, the drawing as it was at its start, and
// syncs it; 0 or errno.
int RecoveryJournal::write(const SquareList& squares)
{
    long long written = 0;
    std::string text(header);
    for (auto s = squares.begin();;) {
        for (; s != squares.end() && text.size() < (1 << 20); ++s)
            appendRecord(text, *s);
        if (cancelled || !writeAll(fd, text, written))
            return cancelled ? ECANCELED : errno;
        written += static_cast<long long>(text.size());
        text.clear();
        if (s == squares.end())
            break;
    }
    if (fdatasync(fd) != 0)
        return errno;
    madeSize = written;
    return 0;
}

// Once the first text is written: the journal takes its name and the
// changes that came meanwhile.
void RecoveryJournal::finishMaking()
{
    if (maker.joinable())
        maker.join();
    journalStep("written");
    int error = makeResult;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        close(fd);
        fd = -1;
        making = false;
        pending.clear();
        startDelay = std::min(std::max(startDelay * 2, 2000LL), 60000LL);
        nextStart = nowMs() + startDelay;
        fail(std::strerror(error));
        return;
    }
    journalStep("renamed");
    syncDirectory(folder);
    making = false;
    size = madeSize;
    unsynced = false;
    lastSync = nowMs();
    startDelay = 0;
    nextStart = 0;
    trouble.clear();
    writePending();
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

void RecoveryJournal::replaced(const SquareList& squares)
{
    if (!active())
        return;
    discard();
    start(squares);
}

// Each record is handed to the system at once, so that a killed program
// loses nothing.
void RecoveryJournal::append(const std::string& record)
{
    if (!active())
        return;
    pending += record;
    if (!making)
        writePending();
}

// Records that find no room wait, in order, and the file keeps only whole
// records: a journal with one missing in the middle would bring back the
// wrong drawing, and one cut short is still the drawing of a moment ago.
bool RecoveryJournal::writePending()
{
    if (pending.empty())
        return true;
    if (!writeAll(fd, pending, size)) {
        int error = errno;
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            // The torn record stays; the next whole write goes over it.
        }
        fail(std::strerror(error));
        return false;
    }
    size += static_cast<long long>(pending.size());
    pending.clear();
    trouble.clear();
    unsynced = true;
    if (nowMs() - lastSync >= 1000)
        syncIfDue();
    return true;
}

void RecoveryJournal::fail(const std::string& reason)
{
    if (trouble.empty())
        translation::printError("brenmo: " +
                                translation::fill(_("cannot keep a recovery journal in %s: %s"), {folder, reason}));
    trouble = reason;
}

int RecoveryJournal::msUntilSync() const
{
    if (!active())
        return -1;
    if (making)
        return 50; // to see whether the first text is written
    if (!pending.empty())
        return 1000; // try again for room
    if (!unsynced)
        return -1;
    return static_cast<int>(std::max(0LL, lastSync + 1000 - nowMs()));
}

void RecoveryJournal::syncIfDue()
{
    if (!active())
        return;
    if (making) {
        if (makeResult != stillMaking)
            finishMaking();
        return;
    }
    if (!pending.empty() && !writePending())
        return;
    long long now = nowMs();
    if (unsynced && now - lastSync >= 1000) {
        fdatasync(fd);
        lastSync = now;
        unsynced = false;
    }
}

void RecoveryJournal::discard()
{
    trouble.clear();
    startDelay = 0;
    nextStart = 0;
    if (!active())
        return;
    if (making) {
        cancelled = true;
        if (maker.joinable())
            maker.join();
        making = false;
        unlink(temporary.c_str());
    } else {
        unlink(path.c_str()); // while the lock is still held
    }
    close(fd);
    fd = -1;
    pending.clear();
    unsynced = false;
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
    other.fd = -1;
}

LeftJournal& LeftJournal::operator=(LeftJournal&& other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            close(fd);
        path = std::move(other.path);
        fd = other.fd;
        squares = std::move(other.squares);
        other.fd = -1;
    }
    return *this;
}

std::string LeftJournal::remove()
{
    if (fd < 0)
        return "";
    std::string reason;
    if (unlink(path.c_str()) != 0) {
        int error = errno;
        // An empty journal is never offered.
        int emptied = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (emptied < 0)
            reason = std::strerror(error);
        else
            close(emptied);
    }
    close(fd);
    fd = -1;
    squares.clear();
    return reason;
}

LeftJournal LeftJournal::findNewest(const std::string& folder, std::vector<std::string>* problems)
{
    struct Candidate {
        std::string path;
        long long modified;
    };
    std::vector<Candidate> candidates;
    struct stat st;
    if (folder.empty() || lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return LeftJournal();
    auto endsWith = [](const std::string& name, std::string_view end) {
        return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            std::string path = folder + "/" + name;
            if (endsWith(name, suffix)) {
                candidates.push_back({path, 0});
            } else if (endsWith(name, unfinishedSuffix)) {
                // What a start killed before its journal was whole left: its
                // drawing is still in the file or journal it came from.
                int unfinished = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (unfinished >= 0 && flock(unfinished, LOCK_EX | LOCK_NB) == 0)
                    unlink(path.c_str());
                if (unfinished >= 0)
                    close(unfinished);
            }
        }
        closedir(dir);
    }
    for (Candidate& c : candidates) {
        if (lstat(c.path.c_str(), &st) == 0)
            c.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });

    for (const Candidate& c : candidates) {
        auto report = [&](const std::string& reason) {
            translation::printError("brenmo: " + translation::fill(_("%s: %s; it is left as it is"), {c.path, reason}));
            if (problems)
                problems->push_back(c.path + ": " + reason);
        };
        LeftJournal left;
        left.path = c.path;
        left.fd = open(c.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (left.fd < 0) {
            report(errno == ELOOP ? _("Is a symbolic link, not a journal") : std::strerror(errno));
            continue;
        }
        if (fstat(left.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            report(notRegularReason(st.st_mode));
            continue;
        }
        if (flock(left.fd, LOCK_EX | LOCK_NB) != 0)
            continue; // a running program's
        FileResult replayed;
        try {
            Replay replay(left.squares);
            std::string piece(1 << 20, '\0');
            for (off_t offset = 0;;) {
                ssize_t n = pread(left.fd, piece.data(), piece.size(), offset);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    replayed = systemFailure();
                    break;
                }
                if (n == 0 || !replay.feed(std::string_view(piece.data(), static_cast<size_t>(n)))) {
                    replayed = replay.finish();
                    break;
                }
                offset += n;
            }
        } catch (const std::bad_alloc&) {
            left.squares.clear();
            replayed = failure(_("there is not enough memory to recover it"));
        }
        if (!replayed.ok) {
            report(replayed.line > 0
                       ? translation::fill(_("line %s: %s"), {std::to_string(replayed.line), replayed.reason})
                       : replayed.reason);
            left.squares.clear();
            continue;
        }
        if (left.squares.empty()) {
            left.remove(); // nothing to recover
            continue;
        }
        return left;
    }
    return LeftJournal();
}
