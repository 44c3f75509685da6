/*
 * Splits a lowered text scale into whole window scale and dpi.
 */
#include "gtk/toolkitScale.h"

#include <algorithm>
#include <cmath>

namespace toolkitScale {

Scale lowered(Scale current, double factor)
{
    double text = current.text() * std::min(1.0, factor);
    Scale scale;
    // 2 at 96 dpi, factor 0.75: 1 at 144.
    scale.window = std::clamp(static_cast<int>(std::floor(text)), 1, std::max(1, current.window));
    scale.dpi = 96 * text / scale.window;
    return scale;
}

} // namespace toolkitScale
