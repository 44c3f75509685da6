/*
 * Sleeps until a descriptor is readable or a timeout passes and, once serving is switched on, runs
 * one pass of GLib's default main context around the same poll. The pass follows GLib's fixed
 * order: acquire, prepare, query, poll, check, dispatch, release.
 */
#include "desktop/glibWait.h"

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

void wait(int fd, int timeoutMs)
{
    GMainContext* context = g_main_context_default();
    // A modal dialog's loop owns the context while it runs; it serves it.
    if (!serving || !g_main_context_acquire(context)) {
        pollfd one = {fd, POLLIN, 0};
        poll(&one, 1, timeoutMs);
        return;
    }
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(8);
    gint glibTimeout = -1;
    for (;;) {
        // The query returns how many descriptors it needs, even beyond the room given: 11 with
        // room for 8 means growing to 11 and asking again.
        gint n = g_main_context_query(context, priority, &glibTimeout, fds.data(), static_cast<gint>(fds.size()));
        if (n <= static_cast<gint>(fds.size())) {
            fds.resize(static_cast<size_t>(n));
            break;
        }
        fds.resize(static_cast<size_t>(n));
    }
    // The caller's descriptor takes slot 0, so GLib's entry i is at i + 1 when results are copied
    // back.
    std::vector<pollfd> all = {{fd, POLLIN, 0}};
    for (const GPollFD& f : fds)
        all.push_back({f.fd, static_cast<short>(f.events), 0});
    int timeout = timeoutMs;
    // The shorter limit wins, and a negative one means none: 100 and 20 give 20, -1 and 20 give
    // 20. The wait can therefore end before the caller's time is up with nothing to read.
    if (glibTimeout >= 0 && (timeout < 0 || glibTimeout < timeout))
        timeout = glibTimeout;
    poll(all.data(), static_cast<nfds_t>(all.size()), timeout);
    for (size_t i = 0; i < fds.size(); i++)
        fds[i].revents = static_cast<gushort>(all[i + 1].revents);
    if (g_main_context_check(context, priority, fds.data(), static_cast<gint>(fds.size())))
        g_main_context_dispatch(context);
    g_main_context_release(context);
}

} // namespace glibWait
