#pragma once

// Files dragged onto the program's window from another program (a file
// manager), through the X drag-and-drop protocol, XDND version 5, with the
// files as text/uri-list. SDL answers every drag itself (it accepts anything
// and reports every drop done, which the program never hears of), so the
// window names a window of this unit, on an X connection of its own, as its
// XdndProxy: drag sources talk to that one instead, and SDL never sees them.
//
// The files are read while the drag is still over the window, so that what
// the window would not open (another kind of file, a folder, a remote file,
// a file the user may not read) is refused in the answer, and the source
// shows the drag as not taken. The file is looked at beside the window.

#include <X11/Xlib.h>

#include <string>

namespace fileDrop {

// What a list of dropped files comes to.
struct Choice {
    bool taken = false; // the first file is a local ".cs" regular file the user may read
    std::string path;   // that file's path, when taken
    int count = 0;      // how many files were dropped
};

// The choice for a list as text/uri-list holds it: one URI a line, lines
// ending in "\r\n", "#" starting a comment. Only the first file counts.
Choice choose(const std::string& uriList);
// The same from the list alone, the file not looked at: taken when the
// first file is named as a local ".cs" file.
Choice firstFile(const std::string& uriList);
// The file is a regular one the user may read. It may block (a hung mount):
// never on the window's thread.
bool canOpen(const std::string& path);

// From now on drops on `window`, on the X display `displayName`, come here:
// the connection they come on, or null when there is none. Errors on it (a
// source gone in the middle of a drag) are no reason to stop.
Display* receiveFor(const std::string& displayName, unsigned long window);
// The file descriptor of this unit's connection, to wait on; -1 without one.
int connection();
// Another to wait on: readable when a look at a dropped file is done.
int checks();
// Reads and answers what drag sources have sent. True when a drop was taken:
// it waits in taken() for finish().
bool serve();
const Choice& taken();
// Tells the source of the drop taken whether it was carried out.
void finish(bool done);

// While the program is busy with long work (refuse(true) to refuse(false)),
// drags are answered at once as not taken and drops as not carried out, on
// a thread of its own, so that a source never waits on the work. Nothing
// else of this unit may be called meanwhile, but serveWhileBusy.
void refuse(bool on);
// Now and then during that work: answers the sources where no thread could
// be had for it.
void serveWhileBusy();

} // namespace fileDrop
