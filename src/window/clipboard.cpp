#include "window/clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>

#include "text/threadStart.h"

namespace clipboard {
namespace {

// Larger contents go in pieces of this size: a property set in one request
// must fit the server's largest request, and pieces keep each one small.
const std::size_t pieceBytes = 64 << 10;

// A transfer in pieces under way: the requestor takes each piece by
// deleting the property, and an empty piece ends it.
struct Transfer {
    Window requestor;
    Atom property, type;
    std::size_t offer; // which of the offers
    std::size_t sent = 0;
    bool ended = false;
};

struct ClipboardState {
    Display* display = nullptr; // this unit's own connection
    Window window = 0;          // the owner, as other programs see it
    Atom clipboard = None, targets = None, timestamp = None, multiple = None, incr = None,
         manager = None, saveTargets = None, ownProperty = None;
    Time since = CurrentTime; // when the program took the clipboard
    bool owned = false;
    std::vector<Offer> offers;
    std::vector<Atom> offerTypes;
    std::list<Transfer> transfers;
    bool saved = false; // the clipboard manager answered

    // Contents being made on a thread of their own, and the copy asked for
    // meanwhile.
    bool making = false;
    std::function<std::vector<Offer>()> next;
    std::mutex madeLock; // over `done` and `result`, which the worker sets
    bool done = false;
    std::vector<Offer> result;
    int wake[2] = {-1, -1}; // the worker writes a byte here when it is done
};

// Never destroyed: contents may still be made when the program ends.
ClipboardState& state = *new ClipboardState;

// The server's time now, as an event carries it.
Time serverTime()
{
    XChangeProperty(state.display, state.window, state.ownProperty, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(state.display, state.window, PropertyChangeMask, &event);
    return event.xproperty.time;
}

void sendPiece(Transfer& t)
{
    const std::string& bytes = state.offers[t.offer].bytes;
    std::size_t size = std::min(pieceBytes, bytes.size() - t.sent);
    XChangeProperty(state.display, t.requestor, t.property, t.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data() + t.sent), static_cast<int>(size));
    t.sent += size;
    t.ended = size == 0;
}

// Sets the requestor's property to what `target` asks for; false when the
// clipboard has no such form.
bool answer(Window requestor, Atom property, Atom target)
{
    if (target == state.targets) {
        std::vector<Atom> all = {state.targets, state.timestamp, state.multiple};
        all.insert(all.end(), state.offerTypes.begin(), state.offerTypes.end());
        XChangeProperty(state.display, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(all.data()), static_cast<int>(all.size()));
        return true;
    }
    if (target == state.timestamp) {
        long since = static_cast<long>(state.since);
        XChangeProperty(state.display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&since), 1);
        return true;
    }
    auto found = std::find(state.offerTypes.begin(), state.offerTypes.end(), target);
    if (found == state.offerTypes.end())
        return false;
    std::size_t offer = static_cast<std::size_t>(found - state.offerTypes.begin());
    const std::string& bytes = state.offers[offer].bytes;
    state.transfers.remove_if([&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    if (bytes.size() <= pieceBytes) {
        XChangeProperty(state.display, requestor, property, target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        return true;
    }
    // In pieces: the size first; the requestor's deletions ask for the rest.
    // A requestor that goes away ends its transfers.
    XSelectInput(state.display, requestor, PropertyChangeMask | StructureNotifyMask);
    long size = static_cast<long>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
    XChangeProperty(state.display, requestor, property, state.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    state.transfers.push_back({requestor, property, target, offer});
    return true;
}

// MULTIPLE: the requestor's property holds pairs of a target and the
// property to answer it in; a target that cannot be had is set to None.
bool answerMultiple(Window requestor, Atom property)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(state.display, requestor, property, 0, 1 << 16, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success)
        return false;
    bool read = data && format == 32 && count % 2 == 0 && count > 0;
    std::vector<Atom> pairs;
    if (read) {
        const unsigned long* atoms = reinterpret_cast<const unsigned long*>(data);
        pairs.assign(atoms, atoms + count);
    }
    if (data)
        XFree(data);
    if (!read)
        return false;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        Atom target = pairs[i], into = pairs[i + 1];
        if (target == state.multiple || into == None || !answer(requestor, into, target))
            pairs[i] = None;
    }
    XChangeProperty(state.display, requestor, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
    return true;
}

void requested(const XSelectionRequestEvent& request)
{
    XSelectionEvent notice = {};
    notice.type = SelectionNotify;
    notice.requestor = request.requestor;
    notice.selection = request.selection;
    notice.target = request.target;
    notice.time = request.time;
    // Clients of old name no property: the target's name is used.
    Atom property = request.property != None ? request.property : request.target;
    bool ours = state.owned && request.selection == state.clipboard && request.owner == state.window &&
                (request.time == CurrentTime || request.time >= state.since);
    bool answered = false;
    if (ours)
        answered = request.target == state.multiple ? request.property != None && answerMultiple(request.requestor, property)
                                                    : answer(request.requestor, property, request.target);
    notice.property = answered ? property : None;
    XSendEvent(state.display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notice));
}

void propertyChanged(const XPropertyEvent& change)
{
    if (change.state != PropertyDelete)
        return;
    for (auto t = state.transfers.begin(); t != state.transfers.end(); ++t) {
        if (t->requestor == change.window && t->property == change.atom) {
            if (t->ended)
                state.transfers.erase(t);
            else
                sendPiece(*t);
            return;
        }
    }
}

void forgetContents()
{
    state.owned = false;
    state.offers.clear();
    state.offerTypes.clear();
    state.transfers.clear();
}

void handle(const XEvent& event)
{
    switch (event.type) {
    case SelectionRequest: requested(event.xselectionrequest); break;
    case PropertyNotify: propertyChanged(event.xproperty); break;
    case DestroyNotify:
        state.transfers.remove_if([&](const Transfer& t) { return t.requestor == event.xdestroywindow.window; });
        break;
    case SelectionClear:
        if (event.xselectionclear.selection == state.clipboard && event.xselectionclear.window == state.window)
            forgetContents(); // another program's contents now
        break;
    case SelectionNotify:
        if (event.xselection.selection == state.manager && event.xselection.target == state.saveTargets)
            state.saved = true;
        break;
    default: break;
    }
}

bool connect(const std::string& displayName)
{
    if (state.display)
        return true;
    state.display = XOpenDisplay(displayName.c_str());
    if (!state.display)
        return false;
    Display* d = state.display;
    XSetWindowAttributes attributes = {};
    attributes.event_mask = PropertyChangeMask;
    state.window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                 CopyFromParent, CWEventMask, &attributes);
    state.clipboard = XInternAtom(d, "CLIPBOARD", False);
    state.targets = XInternAtom(d, "TARGETS", False);
    state.timestamp = XInternAtom(d, "TIMESTAMP", False);
    state.multiple = XInternAtom(d, "MULTIPLE", False);
    state.incr = XInternAtom(d, "INCR", False);
    state.manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    state.saveTargets = XInternAtom(d, "SAVE_TARGETS", False);
    state.ownProperty = XInternAtom(d, "BRENMO_CLIPBOARD", False);
    if (pipe2(state.wake, O_CLOEXEC | O_NONBLOCK) != 0)
        state.wake[0] = state.wake[1] = -1;
    return true;
}

void own(std::vector<Offer> offers)
{
    forgetContents();
    if (offers.empty())
        return; // nothing could be made: what another program copied stays
    state.offers = std::move(offers);
    for (const Offer& offer : state.offers)
        state.offerTypes.push_back(XInternAtom(state.display, offer.type.c_str(), False));
    state.since = serverTime();
    XSetSelectionOwner(state.display, state.clipboard, state.window, state.since);
    state.owned = XGetSelectionOwner(state.display, state.clipboard) == state.window;
    if (!state.owned)
        forgetContents();
    XFlush(state.display);
}

void start(std::function<std::vector<Offer>()> make)
{
    state.making = true;
    {
        std::lock_guard<std::mutex> hold(state.madeLock);
        state.done = false;
    }
    auto work = [make] {
        std::vector<Offer> offers = make();
        std::lock_guard<std::mutex> hold(state.madeLock);
        state.result = std::move(offers);
        state.done = true;
        if (state.wake[1] >= 0) {
            ssize_t written = write(state.wake[1], "", 1);
            (void)written; // a full pipe has woken the program already
        }
    };
    std::thread worker;
    if (state.wake[1] >= 0 && startThread(worker, work, "clipboard"))
        worker.detach();
    else
        work();
}

// Contents made: the newest copy asked for is made next, or these are owned.
void takeMade()
{
    std::vector<Offer> offers;
    {
        std::lock_guard<std::mutex> hold(state.madeLock);
        if (!state.making || !state.done)
            return;
        offers = std::move(state.result);
        state.result.clear();
    }
    state.making = false;
    if (state.next) {
        std::function<std::vector<Offer>()> next = std::move(state.next);
        state.next = nullptr;
        start(std::move(next));
        takeMade(); // made at once where no thread could be had
        return;
    }
    own(std::move(offers));
}

} // namespace

bool copy(const std::string& displayName, std::function<std::vector<Offer>()> make)
{
    if (!connect(displayName))
        return false;
    if (state.making) {
        state.next = std::move(make);
        return true;
    }
    start(std::move(make));
    takeMade();
    return true;
}

bool making()
{
    return state.making;
}

bool owned()
{
    return state.owned;
}

int connection()
{
    return state.display ? ConnectionNumber(state.display) : -1;
}

int made()
{
    return state.wake[0];
}

void serve()
{
    if (!state.display)
        return;
    char drained[64];
    while (state.wake[0] >= 0 && read(state.wake[0], drained, sizeof drained) > 0) {
    }
    takeMade();
    while (XPending(state.display) > 0) {
        XEvent event;
        XNextEvent(state.display, &event);
        handle(event);
    }
    XFlush(state.display);
}

void handOver(int ms)
{
    if (!state.display)
        return;
    while (state.making) {
        pollfd wait = {state.wake[0], POLLIN, 0};
        poll(&wait, 1, 100);
        serve();
    }
    if (!state.owned || XGetSelectionOwner(state.display, state.manager) == None)
        return;
    // The forms to keep, as GTK names them to a manager.
    XChangeProperty(state.display, state.window, state.ownProperty, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state.offerTypes.data()),
                    static_cast<int>(state.offerTypes.size()));
    state.saved = false;
    XConvertSelection(state.display, state.manager, state.saveTargets, state.ownProperty, state.window,
                      serverTime());
    XFlush(state.display);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!state.saved && state.owned) {
        serve();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wait = {ConnectionNumber(state.display), POLLIN, 0};
        poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
}

void* display()
{
    return state.display;
}

} // namespace clipboard
