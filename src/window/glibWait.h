#pragma once

// The program's wait, shared with GLib's main context once GTK has started:
// GTK's accessibility bridge answers screen readers from that context, and
// without it being served the program would not show on the accessibility
// bus at all. Before GTK starts, it is a plain wait on the descriptor.

#include <initializer_list>

namespace glibWait {

// GTK is up: from now on the waits serve GLib's default main context too.
void serveGlib();
// Waits until one of `fds` (a negative one is left out) can be read or
// `timeoutMs` (-1: no limit) have passed; meanwhile whatever falls due in
// GLib's main context is dispatched, and the wait ends after that too.
void wait(std::initializer_list<int> fds, int timeoutMs);

} // namespace glibWait
