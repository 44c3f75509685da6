#include "files/drawingRead.h"

#include <chrono>
#include <new>
#include <stdexcept>

#include "text/threadStart.h"
#include "text/translation.h"

namespace {

// readDrawing, with the answer to a drawing larger than the memory there is.
// A read stopped by `progress` keeps nothing of the file.
FileResult readWhole(const std::string& fileName, SquareList& squares, const std::function<void(double)>& progress)
{
    squares.clear();
    try {
        return readDrawing(fileName, squares, progress);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) { // more than a container can hold: no memory would do
    } catch (const ReadStopped&) {
        squares = SquareList();
        throw;
    }
    squares = SquareList();
    return failure(_("There is not enough memory to open it"));
}

// busy(true) now, busy(false) however the read ends.
struct BusySpell {
    const std::function<void(bool)>& busy;
    explicit BusySpell(const std::function<void(bool)>& busy) : busy(busy) { busy(true); }
    ~BusySpell() { busy(false); }
    BusySpell(const BusySpell&) = delete;
    BusySpell& operator=(const BusySpell&) = delete;
};

} // namespace

DrawingRead::DrawingRead(Watch watch) : watch(std::move(watch)) {}

DrawingRead::~DrawingRead()
{
    if (reader.joinable())
        reader.join();
}

void DrawingRead::ahead(const std::string& fileName)
{
    if (fileName.empty() || reader.joinable() || taken)
        return;
    aheadName = fileName;
    if (!startThread(reader, [this] { readAhead(); }, "read ahead")) // read when asked for, as any file
        aheadName.clear();
}

void DrawingRead::readAhead()
{
    FileResult read;
    try {
        read = readWhole(aheadName, aheadSquares, [this](double share) {
            done = share;
            if (stopAhead)
                throw ReadStopped();
        });
    } catch (const ReadStopped&) {
        read = failure(""); // no one takes it
    }
    std::lock_guard<std::mutex> hold(lock);
    aheadResult = std::move(read);
    over = true;
    finished.notify_all();
}

FileResult DrawingRead::read(const std::string& fileName, SquareList& into)
{
    BusySpell spell(watch.busy);
    if (!taken && !aheadName.empty() && aheadName == fileName)
        return take(into);
    return readWhole(fileName, into, watch.progress);
}

FileResult DrawingRead::take(SquareList& into)
{
    taken = true;
    std::unique_lock<std::mutex> hold(lock);
    while (!finished.wait_for(hold, std::chrono::milliseconds(50), [this] { return over; })) {
        hold.unlock();
        try {
            watch.progress(done);
        } catch (const ReadStopped&) {
            stopAhead = true;
            reader.join();
            aheadSquares = SquareList();
            into = SquareList();
            throw;
        }
        hold.lock();
    }
    hold.unlock();
    reader.join();
    into = std::move(aheadSquares);
    return aheadResult;
}
