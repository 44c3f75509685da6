#pragma once

// A drawing read on a thread of its own from the moment it is named, while
// the program does other work (GTK's start, at start-up); taken once the
// program comes to open it, waiting for the rest with the busy pointer.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "files/drawingFile.h"
#include "model/squareList.h"

class ReadAhead {
public:
    // Starts reading `fileName`; an empty name reads nothing.
    explicit ReadAhead(std::string fileName);
    ~ReadAhead(); // waits for a read not taken
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Whether it reads `fileName` and has not been taken yet.
    bool has(const std::string& fileName) const { return !taken && !name.empty() && name == fileName; }
    // The file's squares and how the read went, once it is done: as
    // readDrawing gives them.
    FileResult take(SquareList& squares);

private:
    void read(); // on the thread

    std::string name;
    SquareList squares;
    FileResult result;
    std::atomic<double> done{0};
    std::mutex lock;
    std::condition_variable finished;
    bool over = false, taken = false;
    std::thread reader;
};
