/*
 * Asks fontconfig for its best sans-serif match and gives the path of that font's file, or a fixed
 * fallback when there is no match or it is not TrueType.
 */
#include "uiFont.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

namespace uiFont {
namespace {

const char fallback[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// ImGui's rasteriser reads TrueType outlines only, not the CFF ones of some
// OpenType files, nor bitmap fonts.
bool trueType(FcPattern* font)
{
    FcChar8* format = nullptr;
    return FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
           std::string(reinterpret_cast<const char*>(format)) == "TrueType";
}

} // namespace

std::string path()
{
    std::string found;
    if (FcInit()) {
        FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        // FcFontMatch needs both substitutions done first: the configuration's rules, then
        // defaults for what is still unset.
        FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
        FcDefaultSubstitute(wanted);
        FcResult result;
        FcPattern* font = FcFontMatch(nullptr, wanted, &result);
        FcChar8* file = nullptr;
        // `file` points into the pattern, so its text is copied before the pattern is destroyed.
        if (font && trueType(font) && FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch)
            found = reinterpret_cast<const char*>(file);
        if (font)
            FcPatternDestroy(font);
        FcPatternDestroy(wanted);
    }
    // Without a readable fallback either, the caller gets an empty path.
    if (found.empty() && access(fallback, R_OK) == 0)
        found = fallback;
    return found;
}

} // namespace uiFont
