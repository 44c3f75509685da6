#pragma once

// How GTK draws: a whole-number window scale (every size), and its fonts'
// resolution at that scale. Text comes out window * dpi / 96 times its size
// at scale 1 and 96 dpi.

namespace toolkitScale {

struct Scale {
    int window = 1;
    double dpi = 96;
    double text() const { return window * dpi / 96; }
};

// `current` with its text `factor` (at most 1) times as large: the window
// scale drops to the whole part of the new text scale (never below 1), the
// dpi takes the rest.
Scale lowered(Scale current, double factor);

} // namespace toolkitScale
