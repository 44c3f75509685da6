/*
 * Polls the caller's descriptors and GLib's in one call, then hands GLib its results, keeping the
 * order GLib requires: acquire, prepare, query, poll, check, dispatch, release.
 */
#include "window/glibWait.h"

#include <glib.h>
#include <poll.h>

#include <vector>

namespace glibWait {
namespace {

bool serving = false;

} // namespace

void serveGlib()
{
    serving = true;
}

void wait(std::initializer_list<int> fds, int timeoutMs)
{
    // poll() leaves out entries with a negative descriptor.
    std::vector<pollfd> all;
    for (int fd : fds)
        all.push_back({fd, POLLIN, 0});
    // GLib's entries go after the caller's, so with two of ours GLib's first result is read back
    // from all[2].
    const size_t ours = all.size();
    GMainContext* context = g_main_context_default();
    // A modal dialog's loop owns the context while it runs; it serves it.
    if (!serving || !g_main_context_acquire(context)) {
        poll(all.data(), static_cast<nfds_t>(all.size()), timeoutMs);
        return;
    }
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    std::vector<GPollFD> glibFds(8);
    gint glibTimeout = -1;
    // The query returns the number needed even when it exceeds the room: 11 against 8 grows the
    // array and asks again, 3 shrinks it and ends.
    for (;;) {
        gint n = g_main_context_query(context, priority, &glibTimeout, glibFds.data(),
                                      static_cast<gint>(glibFds.size()));
        if (n <= static_cast<gint>(glibFds.size())) {
            glibFds.resize(static_cast<size_t>(n));
            break;
        }
        glibFds.resize(static_cast<size_t>(n));
    }
    for (const GPollFD& f : glibFds)
        all.push_back({f.fd, static_cast<short>(f.events), 0});
    // The shorter limit wins, -1 being none: 500 here and 20 from GLib wait 20, and so do -1 and
    // 20.
    int timeout = timeoutMs;
    if (glibTimeout >= 0 && (timeout < 0 || glibTimeout < timeout))
        timeout = glibTimeout;
    poll(all.data(), static_cast<nfds_t>(all.size()), timeout);
    for (size_t i = 0; i < glibFds.size(); i++)
        glibFds[i].revents = static_cast<gushort>(all[i + ours].revents);
    if (g_main_context_check(context, priority, glibFds.data(), static_cast<gint>(glibFds.size())))
        g_main_context_dispatch(context);
    g_main_context_release(context);
}

} // namespace glibWait
