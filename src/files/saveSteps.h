#pragma once

// For tests: called before each step of a save that changes the disk, so a
// test can end the program there, or make the step fail as the system would:
// it returns 0, or an errno that the system call(s) the step names then fail
// with, without being made. The steps, in order: "safety copy" (keeping the
// whole copy), "create safety copy", "write safety copy", "sync safety copy",
// "rename safety copy", "sync safety folder", "write in place", "truncate",
// "sync in place", "put back", "drop safety copy"; "create temporary",
// "write temporary", "sync temporary", "rename", "sync folder".
extern int (*saveStep)(const char* step);
// Announces a step to saveStep: false, with its errno, when it is to fail.
bool saveStepGoesOn(const char* step);
