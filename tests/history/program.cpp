#include "program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "../app/scriptedWindowSystem.h"
#include "app/application.h"
#include "window/windowSystem.h"
#include "faults.h"
#include "files/drawingFile.h"

// The commands, one line each: options, then the command and its words.
//   draw X1 Y1 X2 Y2   a square by two clicks, in client coordinates below the bar
//   undo               Backspace
//   redo               Edit > Redo
//   tick               a second and a little more passes, and the timer's work runs
//   save PATH          File > Save, PATH chosen in the dialog
//   open PATH          File > Open (after the save question, a save to PATH)
//   new                File > New (after the save question, a save to PATH when given)
//   exit               File > Exit, as new
// Options:
//   answers=YNC        the questions' answers in order (Yes, No, Cancel); a box
//                      that only informs is closed with OK, a question with
//                      no answer left is closed (Cancel)
//   name=PATH          the file named in a Save dialog the questions bring
//   cut=kill@N         the program is killed at its N-th call that changes a file
//   cut=EIO@N, cut=ENOSPC@N   that call fails with the error instead
//   threads=none       no thread can be started
//   readchange=K:KIND:BYTES   another program changes the file the command
//                      reads at the K-th read of it: KIND rewrite, replace (by a
//                      rename), append or truncate, with the bytes (a length for
//                      truncate) in the file BYTES

// The one friend the program has among the tests: it reaches the handlers.
class ApplicationTest {
public:
    explicit ApplicationTest(Application& app) : app(app) {}

    void press(int x, int y)
    {
        SDL_MouseButtonEvent e = {};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button = SDL_BUTTON_LEFT;
        e.x = static_cast<Uint16>(x);
        e.y = static_cast<Uint16>(y + windowSystem::menuHeight());
        app.processButton(&e);
        app.showNotices();
    }
    void move(int x, int y)
    {
        SDL_MouseMotionEvent e = {};
        e.type = SDL_MOUSEMOTION;
        e.x = static_cast<Uint16>(x);
        e.y = static_cast<Uint16>(y + windowSystem::menuHeight());
        scripted::pointerX = x;
        scripted::pointerY = y;
        app.processMotion(&e);
        app.showNotices();
    }
    void backspace()
    {
        SDL_KeyboardEvent e = {};
        e.type = SDL_KEYDOWN;
        e.keysym.sym = SDLK_BACKSPACE;
        app.processKeys(&e);
        app.showNotices();
    }
    void redo() { app.editRedo(), app.showNotices(); }
    void start() { app.startWith(""), app.showNotices(); }
    void tick() { app.document.syncIfDue(), app.showNotices(); }
    void fileSave() { app.fileSave(), app.showNotices(); }
    void fileOpen() { app.fileOpen(), app.showNotices(); }
    void fileNew() { app.fileNew(), app.showNotices(); }
    void fileExit() { app.fileExit(), app.showNotices(); }
    bool dirty() const { return app.document.dirty(); }
    bool journalComplete() const { return app.document.recoveryJournal().complete(); }
    bool journalProblem() const { return !app.document.recoveryJournal().problem().empty(); }
    const SquareList& squares() const { return app.document.squares(); }

private:
    Application& app;
};

namespace history {

std::uint64_t digest(std::string_view text, std::uint64_t hash)
{
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

namespace {

std::string readBytes(const std::string& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

void writeBytes(const std::string& path, const std::string& bytes, int flags)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
    if (fd < 0)
        return;
    for (size_t at = 0; at < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0)
            break;
        at += static_cast<size_t>(n);
    }
    ::close(fd);
}

// What another program does to `path` while it is read.
std::function<void()> changeOf(const std::string& path, const std::string& kind, const std::string& bytesFile)
{
    std::string bytes = readBytes(bytesFile);
    if (kind == "rewrite")
        return [=] { writeBytes(path, bytes, O_TRUNC); };
    if (kind == "append")
        return [=] { writeBytes(path, bytes, O_APPEND); };
    if (kind == "truncate")
        return [=] { (void)::truncate(path.c_str(), std::stoll(bytes)); };
    return [=] {
        writeBytes(path + ".other-program", bytes, O_TRUNC);
        ::rename((path + ".other-program").c_str(), path.c_str());
    };
}

std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

struct Command {
    std::string word, path;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::string answers, name;
    faults::Plan plan;
    int changeAt = 0;
    std::string changeKind, changeBytes;
};

Command parse(const std::string& line)
{
    Command c;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        auto value = [&](const char* key) {
            return word.rfind(key, 0) == 0 ? word.substr(std::strlen(key)) : std::string("\x01");
        };
        if (std::string v = value("answers="); v != "\x01") {
            c.answers = v;
        } else if (std::string v = value("name="); v != "\x01") {
            c.name = v;
        } else if (std::string v = value("threads="); v != "\x01") {
            c.plan.noThreads = v == "none";
        } else if (std::string v = value("cut="); v != "\x01") {
            std::string how = v.substr(0, v.find('@'));
            c.plan.at = std::stoi(v.substr(v.find('@') + 1));
            c.plan.cut = how == "kill" ? faults::Cut::kill : faults::Cut::fail;
            c.plan.error = how == "ENOSPC" ? ENOSPC : EIO;
        } else if (std::string v = value("readchange="); v != "\x01") {
            size_t colon = v.find(':'), second = v.find(':', colon + 1);
            c.changeAt = std::stoi(v.substr(0, colon));
            c.changeKind = v.substr(colon + 1, second - colon - 1);
            c.changeBytes = v.substr(second + 1);
        } else {
            c.word = word;
            if (c.word == "draw")
                in >> c.x1 >> c.y1 >> c.x2 >> c.y2;
            else if (c.word == "save" || c.word == "open")
                in >> c.path;
        }
    }
    return c;
}

} // namespace

std::uint64_t digestOf(const SquareList& squares)
{
    std::uint64_t hash = digest("");
    writeDrawingText(squares, [&hash](std::string_view piece) {
        hash = digest(piece, hash);
        return true;
    });
    return hash;
}

namespace {

void report(FILE* out, ApplicationTest& app)
{
    // The text of all the squares is that of all but the last, then the last's.
    SquareList head = app.squares();
    std::uint64_t butLast = 0, all = digest("");
    if (!head.empty()) {
        SquareList last{head.back()};
        head.pop_back();
        butLast = digestOf(head);
        all = digest(formatDrawing(last), butLast);
    }
    std::fprintf(out, "state %d %zu %llu %llu %d %d %d %d %d\n", app.dirty(), app.squares().size(),
                 static_cast<unsigned long long>(all), static_cast<unsigned long long>(butLast),
                 app.journalComplete(),
                 app.journalProblem(), faults::changedDuringRead(), faults::callsSeen(), faults::threadsRefused());
    std::fprintf(out, "failed %s\n", oneLine(faults::failedCall()).c_str());
    for (const scripted::Asked& box : scripted::asked)
        std::fprintf(out, "box %s\n", oneLine(box.caption + ": " + box.text + " / " + box.detail).c_str());
    std::fprintf(out, "end\n");
    std::fflush(out);
    scripted::asked.clear();
}

// Answers the boxes of one command.
void answerWith(const std::string& answers)
{
    auto left = std::make_shared<std::string>(answers);
    scripted::answerer = [left](const scripted::Asked& box) {
        if ((box.style & 0xF) == MB_OK)
            return IDOK;
        if (left->empty())
            return IDCANCEL;
        char a = (*left)[0];
        left->erase(0, 1);
        return a == 'Y' ? IDYES : a == 'N' ? IDNO : IDCANCEL;
    };
}

void arm(const Command& c)
{
    scripted::fileNames.clear();
    if (!c.path.empty() && c.word == "save")
        scripted::fileNames.push_back(c.path);
    if (!c.name.empty()) // the Save dialog a "Yes" to the save question opens
        scripted::fileNames.push_back(c.name);
    if (!c.path.empty() && c.word == "open")
        scripted::fileNames.push_back(c.path);
    answerWith(c.answers);
    faults::changeDuringRead(0, 0, 0, nullptr);
    if (c.changeAt > 0) {
        struct stat st;
        if (stat(c.path.c_str(), &st) == 0)
            faults::changeDuringRead(st.st_dev, st.st_ino, c.changeAt,
                                     changeOf(c.path, c.changeKind, c.changeBytes));
    }
    faults::arm(c.plan);
}

// The child: runs the program on the commands read from `in`. An exception
// that leaves the program ends it, as it would end the program itself.
[[noreturn]] void serve(const std::string& folder, const std::string& options, int in, int out) noexcept
{
    FILE* commands = fdopen(in, "r");
    FILE* replies = fdopen(out, "w");
    int nothing = ::open("/dev/null", O_WRONLY);
    dup2(nothing, 1); // the palette's listing
    if (!std::getenv("BRENMO_HISTORY_STDERR"))
        dup2(nothing, 2); // what the program says on standard error; its boxes are reported
    if (chdir(folder.c_str()) != 0)
        _exit(3);
    scripted::reset();
    Application application;
    ApplicationTest app(application);
    Command startOptions = parse(options);
    arm(startOptions);
    app.start();
    faults::disarm();
    report(replies, app);
    char line[4096];
    while (std::fgets(line, sizeof line, commands)) {
        Command c = parse(line);
        arm(c);
        if (c.word == "draw") {
            app.move(c.x1, c.y1);
            app.press(c.x1, c.y1);
            app.move(c.x2, c.y2);
            app.press(c.x2, c.y2);
        } else if (c.word == "undo") {
            app.backspace();
        } else if (c.word == "redo") {
            app.redo();
        } else if (c.word == "tick") {
            faults::moveClockOn(1100);
            app.tick();
        } else if (c.word == "save") {
            app.fileSave();
        } else if (c.word == "open") {
            app.fileOpen();
        } else if (c.word == "new") {
            app.fileNew();
        } else if (c.word == "exit") {
            app.fileExit(); // exits with 0 when it leaves
        }
        faults::disarm();
        report(replies, app);
    }
    _exit(0);
}

bool readReport(FILE* in, Report& report)
{
    report = Report();
    char line[8192];
    bool seenState = false;
    while (std::fgets(line, sizeof line, in)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (text == "end")
            return seenState;
        if (text.rfind("state ", 0) == 0) {
            int dirty, complete, problem, changed;
            unsigned long long hash, butLast;
            std::sscanf(text.c_str(), "state %d %zu %llu %llu %d %d %d %d %d", &dirty, &report.count, &hash,
                        &butLast, &complete, &problem, &changed, &report.calls, &report.threadsRefused);
            report.dirty = dirty, report.hash = hash, report.hashButLast = butLast;
            report.journalComplete = complete, report.journalProblem = problem;
            report.changedDuringRead = changed;
            seenState = true;
        } else if (text.rfind("failed ", 0) == 0) {
            report.failedCall = text.substr(7);
        } else if (text.rfind("box ", 0) == 0) {
            report.boxes.push_back(text.substr(4));
        }
    }
    return false;
}

} // namespace

bool Program::start(const std::string& folder, const std::string& options, Report& report)
{
    kill();
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0)
        return false;
    std::fflush(nullptr);
    pid = fork();
    if (pid == 0) {
        int in = dup(down[0]), out = dup(up[1]); // without close-on-exec: nothing is run
        serve(folder, options, in, out);
    }
    close(down[0]);
    close(up[1]);
    toProgram = down[1];
    fromProgram = up[0];
    ended.clear();
    return run("", report) == Outcome::reported;
}

Program::Outcome Program::run(const std::string& line, Report& report)
{
    if (pid <= 0)
        return Outcome::exited;
    if (!line.empty()) {
        std::string sent = line + "\n";
        if (::write(toProgram, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
            return finish();
    }
    FILE* in = fdopen(dup(fromProgram), "r");
    bool read = in && readReport(in, report);
    if (in)
        std::fclose(in);
    return read ? Outcome::reported : finish();
}

// The program ended (or is ended): how.
Program::Outcome Program::finish()
{
    int status = 0;
    waitpid(pid, &status, 0);
    close(toProgram);
    close(fromProgram);
    pid = -1;
    if (WIFSIGNALED(status)) {
        ended = WTERMSIG(status) == SIGKILL ? "killed" : "signal " + std::to_string(WTERMSIG(status));
        return WTERMSIG(status) == SIGKILL ? Outcome::killed : Outcome::crashed;
    }
    ended = "exit status " + std::to_string(WEXITSTATUS(status));
    return WEXITSTATUS(status) == 0 ? Outcome::exited : Outcome::crashed;
}

void Program::kill()
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    finish();
}

} // namespace history
