#pragma once

// The one way the program reads a drawing to open it: now, or ahead on a
// thread of its own from the moment the file is named (while the program
// does other work, GTK's start at start-up), taken once the program comes to
// open it. Either way the caller hears of the read as one busy spell on its
// own thread: busy(true), progress(share done) now and then, busy(false).
// Every failure has one answer, whichever way the file was read:
//  - a drawing too big for the memory there is is refused whole, not half
//    read ("There is not enough memory to open it");
//  - where no thread can be had, the file is read when it is asked for;
//  - a file that changed while it was read is read again, or refused after
//    a second change (readDrawing).
// The user may stop a read: `progress` throws ReadStopped, and the read stops
// at its next piece, a read ahead too; read() then throws ReadStopped, with
// nothing of the file kept (the memory it took is given back).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "files/drawingFile.h"
#include "model/squareList.h"

// Thrown by a Watch's progress to stop the read; read() throws it on.
struct ReadStopped {};

class DrawingRead {
public:
    struct Watch {
        std::function<void(bool on)> busy;
        std::function<void(double done)> progress; // 0 to 1
    };
    explicit DrawingRead(Watch watch);
    ~DrawingRead(); // waits for a read ahead not taken
    DrawingRead(const DrawingRead&) = delete;
    DrawingRead& operator=(const DrawingRead&) = delete;

    // Starts reading `fileName` ahead; "" reads nothing.
    void ahead(const std::string& fileName);
    // The squares of `fileName`, in `into` (emptied first), and how the read
    // went: the read ahead when it was of this file and not taken yet, else
    // the file read now. Throws ReadStopped when the watch stopped it,
    // `into` left empty.
    FileResult read(const std::string& fileName, SquareList& into);

private:
    void readAhead(); // on the thread
    FileResult take(SquareList& into);

    Watch watch;
    std::string aheadName;
    SquareList aheadSquares;
    FileResult aheadResult;
    std::atomic<double> done{0};
    std::atomic<bool> stopAhead{false}; // the read ahead stops at its next piece
    std::mutex lock;
    std::condition_variable finished;
    bool over = false, taken = false;
    std::thread reader;
};
