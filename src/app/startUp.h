#pragma once

// What the program does once its window shows, before it takes any input:
// files whose save was cut short by a sudden end get their old contents
// back before anything else, reads included; a drawing left unsaved is
// offered back; the file named at start is opened, read beside GTK's start
// when nothing is asked before it.

#include <functional>
#include <string>

#include "document/document.h"
#include "files/drawingRead.h"

// Opens `fileName` as File > Open opens one, taking it from `ahead` where
// that reads it.
using OpenNamedFile = std::function<void(const std::string& fileName, DrawingRead& ahead)>;

// Runs the start-up for `document`, hearing of the read ahead through
// `watch`; true when a drawing was recovered.
bool startUp(const std::string& fileAtStart, Document& document, const DrawingRead::Watch& watch,
             const OpenNamedFile& open);
