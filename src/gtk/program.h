#pragma once

// Inside the module: what the program offers it, as the entry was handed it
// (window/gtkModule.h, the one header of the program's the module includes),
// and texts in the user's language, looked up in the program's translations
// (the text domain the program has set for the whole process).

#include <libintl.h>

#include "window/gtkModule.h"

#define _(text) gettext(text)

namespace gtkModule {

const Program& program();

} // namespace gtkModule
