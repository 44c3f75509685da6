/*
 * Holds the shared state at namespace scope, so access needs no initialization guard.
 */
#include "window/desktopState.h"

namespace windowSystem {
namespace {

DesktopState state;

} // namespace

DesktopState& desktopState()
{
    return state;
}

} // namespace windowSystem
