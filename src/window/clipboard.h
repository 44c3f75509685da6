#pragma once

// The drawing on the desktop's clipboard (the CLIPBOARD selection), for any
// program to paste. The contents are made on a thread of their own, so a
// large drawing does not stop the window; once they are made, the program
// owns the selection and hands them over when asked, on an X connection of
// its own, as one property or, when large, in pieces (INCR). When the
// program ends, a clipboard manager that runs is asked to keep a copy
// (SAVE_TARGETS), so a paste still works afterwards.

#include <functional>
#include <string>
#include <vector>

#include "window/windowSystem.h"

namespace clipboard {

// One form of the contents: a MIME type ("image/png") and its bytes.
using Offer = windowSystem::ClipboardOffer;

// Makes the contents with `make` beside the caller (on the caller's thread
// when no other can be had), then takes the CLIPBOARD on the X display
// `displayName` with them, in the order a program should prefer them. A
// copy asked for while another is being made replaces it. False when the
// display cannot be reached.
bool copy(const std::string& displayName, std::function<std::vector<Offer>()> make);
// Whether contents are being made.
bool making();
// Whether the program owns the clipboard: another program's copy takes it over.
bool owned();
// This unit's file descriptors to wait on (its connection, and contents
// made): -1 without them.
int connection();
int made();
// Answers what other programs asked of the clipboard, and takes contents
// that are made.
void serve();
// Before the program ends: contents still being made are waited for, and a
// clipboard manager, where one runs, takes a copy of what the program owns.
// Waits `ms` milliseconds at most for the manager.
void handOver(int ms);
// The unit's connection, so that X errors on it (a requestor gone in the
// middle of a transfer) are not taken for the program's.
void* display();

} // namespace clipboard
