#include "window/fileDrop.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "text/threadStart.h"

namespace fileDrop {
namespace {

const long xdndVersion = 5;

struct Atoms {
    Atom aware, proxy, enter, position, status, leave, drop, finished, selection, typeList, copy, uriList,
        property, incr;
};

// A list of files longer than this is read no further: no file manager
// offers one (16 MiB is some 100,000 files), and only the first file counts.
const std::size_t mostListBytes = std::size_t(16) << 20;

// Whether a dropped file can be opened is asked on a thread of its own: a
// path on a hung network or FUSE mount would otherwise freeze the window.
// The thread says it is done through `wake`.
struct FileCheck {
    std::string path;
    std::atomic<bool> done{false};
    bool openable = false;
};

// The receiver, and the one drag over the window at a time: from XdndEnter
// to XdndLeave or XdndDrop.
struct DropState {
    Display* display = nullptr; // this unit's own connection
    Window target = 0;          // the program's window, where sources see the drag
    Window proxy = 0;           // this unit's, which they talk to
    Atoms atoms{};

    Window source = 0;        // of the drag under way; 0: none
    bool offersFiles = false; // it offers text/uri-list
    bool asked = false;       // the list was asked for
    Time askedAt = CurrentTime; // with this time, which the answer carries back
    bool incremental = false; // the list comes in pieces (INCR)
    std::string list;         // what came of it so far
    std::shared_ptr<FileCheck> check; // its first file, being looked at
    bool known = false;       // and is in `choice`
    bool answerOwed = false;  // a position waits for its answer until then
    Choice choice;

    Window dropSource = 0; // a drop taken, until the program's word on it
    Choice dropped;

    int wake[2] = {-1, -1}; // file checks that are done write here

    bool refusing = false;     // the program is busy (refuse)
    std::thread whileBusy;     // answering sources meanwhile
    int stopServing[2] = {-1, -1}; // it ends when this is written
};

DropState state;

bool isDrawingName(const char* path)
{
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    std::size_t length = std::strlen(name);
    return length > 3 && g_ascii_strcasecmp(name + length - 3, ".cs") == 0;
}

// A file of this machine: file:///path, or file://host/path naming it.
bool isLocal(const char* host)
{
    return !host || !*host || std::strcmp(host, "localhost") == 0 || std::strcmp(host, g_get_host_name()) == 0;
}

void send(Window to, Atom type, long second, long third, long fourth, long fifth)
{
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.display = state.display;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(state.target);
    e.xclient.data.l[1] = second;
    e.xclient.data.l[2] = third;
    e.xclient.data.l[3] = fourth;
    e.xclient.data.l[4] = fifth;
    XSendEvent(state.display, to, False, NoEventMask, &e);
    XFlush(state.display);
}

void forgetDrag()
{
    state.source = 0;
    state.offersFiles = state.asked = state.incremental = state.known = state.answerOwed = false;
    state.askedAt = CurrentTime;
    state.list.clear();
    state.check.reset(); // a check still running is heard of no more
    state.choice = {};
}

// XdndStatus: taken or not, for the whole window (an empty rectangle: a
// position at every move).
void answerPosition()
{
    bool take = state.known && state.choice.taken;
    send(state.source, state.atoms.status, take ? 1 : 0, 0, 0, take ? static_cast<long>(state.atoms.copy) : None);
    state.answerOwed = false;
}

// XdndStatus: not taken, whatever is dropped.
void refusePosition()
{
    send(state.source, state.atoms.status, 0, 0, 0, None);
    state.answerOwed = false;
}

// XdndFinished: whether the drop was carried out.
void answerDrop(Window source, bool done)
{
    send(source, state.atoms.finished, done ? 1 : 0, done ? static_cast<long>(state.atoms.copy) : None, 0, 0);
}

bool offersFiles(const XClientMessageEvent& enter)
{
    Window source = static_cast<Window>(enter.data.l[0]);
    if (!(enter.data.l[1] & 1)) { // up to three types, in the message
        for (int i = 2; i < 5; i++)
            if (static_cast<Atom>(enter.data.l[i]) == state.atoms.uriList)
                return true;
        return false;
    }
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(state.display, source, state.atoms.typeList, 0, 1024, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success && data && format == 32) {
        const unsigned long* types = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count && !found; i++)
            found = types[i] == state.atoms.uriList;
    }
    if (data)
        XFree(data);
    return found;
}

void entered(const XClientMessageEvent& enter)
{
    forgetDrag();
    long version = static_cast<long>(static_cast<unsigned long>(enter.data.l[1]) >> 24);
    if (version > xdndVersion) // a later protocol than ours: not to be answered
        return;
    state.source = static_cast<Window>(enter.data.l[0]);
    state.offersFiles = offersFiles(enter);
}

// The files are asked for at the first position, and the answer waits for them.
void moved(const XClientMessageEvent& position)
{
    if (static_cast<Window>(position.data.l[0]) != state.source || state.source == 0)
        return;
    if (state.refusing) {
        refusePosition();
        return;
    }
    if (!state.offersFiles)
        state.known = true; // nothing to open: refused
    if (state.known) {
        answerPosition();
        return;
    }
    state.answerOwed = true;
    if (!state.asked) {
        state.askedAt = static_cast<Time>(static_cast<unsigned long>(position.data.l[3]));
        XConvertSelection(state.display, state.atoms.selection, state.atoms.uriList, state.atoms.property,
                          state.proxy, state.askedAt);
        XFlush(state.display);
        state.asked = true;
    }
}

// The list is whole: its first file is looked at beside the window, or
// here where no thread can be had.
void listComplete()
{
    XDeleteProperty(state.display, state.proxy, state.atoms.property);
    XFlush(state.display);
    Choice choice = firstFile(state.list);
    state.list.clear();
    state.list.shrink_to_fit();
    state.incremental = false;
    if (!choice.taken) {
        state.choice = choice;
        state.known = true;
        if (state.answerOwed)
            answerPosition();
        return;
    }
    state.choice = choice;
    state.choice.taken = false; // until the check says otherwise
    auto check = std::make_shared<FileCheck>();
    check->path = choice.path;
    state.check = check;
    std::thread thread;
    int wake = state.wake[1];
    if (wake >= 0 && startThread(thread, [check, wake] {
            check->openable = canOpen(check->path);
            check->done.store(true, std::memory_order_release);
            ssize_t written = write(wake, "", 1);
            (void)written; // a full pipe has a wake-up in it already
        }, "drop check")) {
        thread.detach(); // it may never come back from a hung mount
        return;
    }
    check->openable = canOpen(check->path);
    check->done.store(true, std::memory_order_release);
}

// A check that is done decides the drag it was made for.
void checkDone()
{
    if (!state.check || !state.check->done.load(std::memory_order_acquire))
        return;
    state.choice.taken = state.check->openable;
    state.check.reset();
    state.known = true;
    if (state.answerOwed)
        answerPosition();
}

// Appends what the property holds, read a piece at a time; false when it
// could not be read, or was no text.
bool appendProperty(std::string& to)
{
    for (long offset = 0;;) {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool read = XGetWindowProperty(state.display, state.proxy, state.atoms.property, offset, 1 << 18, False,
                                       AnyPropertyType, &type, &format, &count, &after, &data) == Success;
        bool text = read && (count == 0 || (data && format == 8));
        if (text && count > 0)
            to.append(reinterpret_cast<const char*>(data), std::min<std::size_t>(count, mostListBytes + 1 - std::min(to.size(), mostListBytes + 1)));
        if (data)
            XFree(data);
        if (!text)
            return false;
        if (after == 0 || to.size() > mostListBytes)
            return true;
        offset += static_cast<long>(count / 4);
    }
}

// The answer to the request for the list: only the one to this drag's
// request counts, not a late one to an earlier drag's.
void listArrived(const XSelectionEvent& notice)
{
    if (notice.requestor != state.proxy || !state.asked || state.known || state.check || state.incremental ||
        notice.selection != state.atoms.selection || notice.target != state.atoms.uriList ||
        notice.time != state.askedAt)
        return;
    if (notice.property != state.atoms.property) { // refused by the source
        listComplete();
        return;
    }
    Atom type = None;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(state.display, state.proxy, state.atoms.property, 0, 0, False, AnyPropertyType, &type,
                       &format, &count, &after, &data);
    if (data)
        XFree(data);
    if (type == state.atoms.incr) {
        // In pieces: each is asked for by deleting the one before.
        state.incremental = true;
        XDeleteProperty(state.display, state.proxy, state.atoms.property);
        XFlush(state.display);
        return;
    }
    if (!appendProperty(state.list))
        state.list.clear();
    listComplete();
}

// The next piece of a list that comes in pieces; an empty one ends it.
void pieceArrived(const XPropertyEvent& notice)
{
    if (!state.incremental || notice.window != state.proxy || notice.atom != state.atoms.property ||
        notice.state != PropertyNewValue)
        return;
    std::string piece;
    if (!appendProperty(piece)) {
        state.list.clear();
        listComplete();
        return;
    }
    if (piece.empty() || state.list.size() + piece.size() > mostListBytes) {
        state.list += piece.substr(0, mostListBytes - std::min(state.list.size(), mostListBytes));
        listComplete(); // a list longer than that is read no further
        return;
    }
    state.list += piece;
    XDeleteProperty(state.display, state.proxy, state.atoms.property);
    XFlush(state.display);
}

// True when the drop is taken: the program hears of it and has the last word.
bool dropped(const XClientMessageEvent& drop)
{
    Window source = static_cast<Window>(drop.data.l[0]);
    bool take = !state.refusing && source == state.source && state.known && state.choice.taken &&
                state.dropSource == 0;
    if (take) {
        state.dropSource = source;
        state.dropped = state.choice;
    } else {
        answerDrop(source, false);
    }
    forgetDrag();
    return take;
}

bool message(const XClientMessageEvent& m)
{
    const Atoms& a = state.atoms;
    if (m.message_type == a.enter)
        entered(m);
    else if (m.message_type == a.position)
        moved(m);
    else if (m.message_type == a.leave && static_cast<Window>(m.data.l[0]) == state.source)
        forgetDrag();
    else if (m.message_type == a.drop)
        return dropped(m);
    return false;
}

} // namespace

bool canOpen(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

Choice choose(const std::string& uriList)
{
    Choice choice = firstFile(uriList);
    choice.taken = choice.taken && canOpen(choice.path);
    if (!choice.taken)
        choice.path.clear();
    return choice;
}

Choice firstFile(const std::string& uriList)
{
    Choice choice;
    std::string first;
    for (std::string::size_type at = 0; at < uriList.size();) {
        std::string::size_type end = uriList.find('\n', at);
        if (end == std::string::npos)
            end = uriList.size();
        std::string line = uriList.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (choice.count++ == 0)
            first = line;
    }
    if (choice.count == 0)
        return choice;
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(first.c_str(), &host, nullptr);
    if (path && isLocal(host) && isDrawingName(path)) {
        choice.taken = true;
        choice.path = path;
    }
    g_free(path);
    g_free(host);
    return choice;
}

Display* receiveFor(const std::string& displayName, unsigned long window)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return nullptr;
    state.display = display;
    state.target = window;
    auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
    state.atoms = {atom("XdndAware"), atom("XdndProxy"),     atom("XdndEnter"),    atom("XdndPosition"),
                   atom("XdndStatus"), atom("XdndLeave"),    atom("XdndDrop"),     atom("XdndFinished"),
                   atom("XdndSelection"), atom("XdndTypeList"), atom("XdndActionCopy"), atom("text/uri-list"),
                   atom("BRENMO_DROPPED_FILES"), atom("INCR")};
    // Pieces of a list that comes in pieces are announced as changes of the property.
    XSetWindowAttributes attributes = {};
    attributes.event_mask = PropertyChangeMask;
    state.proxy = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                CopyFromParent, CWEventMask, &attributes);
    if (state.wake[0] < 0 && pipe2(state.wake, O_CLOEXEC | O_NONBLOCK) != 0)
        state.wake[0] = state.wake[1] = -1;
    const long version = xdndVersion;
    const long proxy = static_cast<long>(state.proxy);
    XChangeProperty(display, state.proxy, state.atoms.aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    // The proxy names itself, so that a source knows the name is not left over.
    XChangeProperty(display, state.proxy, state.atoms.proxy, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&proxy), 1);
    // The window takes drops (SDL says so too), through the proxy.
    XChangeProperty(display, window, state.atoms.aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XChangeProperty(display, window, state.atoms.proxy, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&proxy), 1);
    XFlush(display);
    return display;
}

int connection()
{
    return state.display ? ConnectionNumber(state.display) : -1;
}

int checks()
{
    return state.wake[0];
}

bool serve()
{
    if (!state.display)
        return false;
    char drained[64];
    while (state.wake[0] >= 0 && read(state.wake[0], drained, sizeof drained) > 0) {
    }
    checkDone();
    bool took = false;
    while (XPending(state.display) > 0) {
        XEvent event;
        XNextEvent(state.display, &event);
        if (event.type == ClientMessage)
            took = message(event.xclient) || took;
        else if (event.type == SelectionNotify)
            listArrived(event.xselection);
        else if (event.type == PropertyNotify)
            pieceArrived(event.xproperty);
        checkDone(); // done where no thread could be had
    }
    return took;
}

namespace {

// On its own thread while the program is busy: every message is answered
// as it comes, until stopServing is written.
void serveUntilStopped()
{
    for (;;) {
        pollfd fds[3] = {{ConnectionNumber(state.display), POLLIN, 0}, {state.wake[0], POLLIN, 0},
                         {state.stopServing[0], POLLIN, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR)
            return;
        if (fds[2].revents & POLLIN)
            return;
        serve();
    }
}

} // namespace

void refuse(bool on)
{
    if (!state.display || on == state.refusing)
        return;
    if (!on) {
        if (state.whileBusy.joinable()) {
            ssize_t written = write(state.stopServing[1], "", 1);
            (void)written;
            state.whileBusy.join();
            char drained[16];
            while (read(state.stopServing[0], drained, sizeof drained) > 0) {
            }
        }
        state.refusing = false;
        return;
    }
    state.refusing = true;
    if (state.answerOwed) // a drag that was waiting for a look at its file
        refusePosition();
    if (state.stopServing[0] < 0 && pipe2(state.stopServing, O_CLOEXEC | O_NONBLOCK) != 0)
        state.stopServing[0] = state.stopServing[1] = -1;
    if (state.stopServing[0] >= 0)
        startThread(state.whileBusy, serveUntilStopped, "drops while busy");
}

void serveWhileBusy()
{
    if (state.refusing && !state.whileBusy.joinable())
        serve();
}

const Choice& taken()
{
    return state.dropped;
}

void finish(bool done)
{
    if (state.dropSource == 0)
        return;
    answerDrop(state.dropSource, done);
    state.dropSource = 0;
    state.dropped = {};
}

} // namespace fileDrop
