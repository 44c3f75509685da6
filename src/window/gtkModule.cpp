#include "window/gtkModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include "text/translation.h"

namespace gtkModule {
namespace {

const Table* table = nullptr;

} // namespace

std::vector<std::string> places(const std::string& programFolder)
{
    std::vector<std::string> found;
    if (!programFolder.empty()) {
        found.push_back(programFolder + "/" BRENMO_MODULE_FROM_PROGRAM "/" + fileName);
        found.push_back(programFolder + "/" + fileName);
    }
    found.push_back(std::string(BRENMO_MODULE_FOLDER "/") + fileName);
    return found;
}

const Table* load()
{
    static bool tried = false;
    if (tried)
        return table;
    tried = true;
    std::vector<std::string> candidates = places(translation::programFolder());
    std::string problem;
    for (const std::string& path : candidates) {
        if (access(path.c_str(), F_OK) != 0)
            continue;
        // Global, as GTK's own modules (the accessibility bridge, input
        // methods) expect of the GTK they are loaded into.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!module) {
            problem = dlerror();
            break;
        }
        auto get = reinterpret_cast<const Table* (*)()>(dlsym(module, entry));
        if (!get) {
            problem = path + ": " + dlerror();
            break;
        }
        table = get();
        return table;
    }
    if (problem.empty())
        problem = translation::fill(_("%s is not where the program was installed"), {fileName});
    translation::printError("brenmo: " + translation::fill(_("cannot load the dialogs: %s"), {problem}));
    return nullptr;
}

const Table* loaded()
{
    return table;
}

} // namespace gtkModule
