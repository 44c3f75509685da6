/*
 * Reads a drawing on a second thread while the caller goes on, and hands it over in take(). The
 * reader fills `squares` without the lock, so they may be touched only after `over` is set and the
 * thread joined.
 */
#include "app/readAhead.h"

#include <chrono>
#include <new>

#include "window/windowSystem.h"
#include "text/threadStart.h"
#include "text/translation.h"

ReadAhead::ReadAhead(std::string fileName) : name(std::move(fileName))
{
    if (name.empty())
        return;
    if (!startThread(reader, [this] { read(); }, "read ahead")) // no thread to be had: read when taken, as any file
        name.clear();
}

void ReadAhead::read()
{
    FileResult read;
    try {
        read = readDrawing(name, squares, [this](double share) { done = share; });
    } catch (const std::bad_alloc&) {
        // Drops the partial drawing; the failure then reaches take() as an ordinary result, and
        // its wait still ends.
        squares.clear();
        read = failure(_("There is not enough memory to open it"));
    }
    std::lock_guard<std::mutex> hold(lock);
    result = std::move(read);
    over = true;
    finished.notify_all();
}

ReadAhead::~ReadAhead()
{
    if (reader.joinable())
        reader.join();
}

FileResult ReadAhead::take(SquareList& into)
{
    taken = true;
    windowSystem::busy(true);
    std::unique_lock<std::mutex> hold(lock);
    while (!finished.wait_for(hold, std::chrono::milliseconds(50), [this] { return over; })) {
        // Released while progress is shown, so that read() can deliver its result meanwhile.
        hold.unlock();
        windowSystem::busyProgress(done);
        hold.lock();
    }
    hold.unlock();
    reader.join();
    windowSystem::busy(false);
    into = std::move(squares);
    return result;
}
