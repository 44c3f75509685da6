#include "menu/uiFont.h"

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

// The characters of a UTF-8 text.
FcCharSet* charactersOf(const std::string& text)
{
    FcCharSet* set = FcCharSetCreate();
    const auto* p = reinterpret_cast<const FcChar8*>(text.data());
    int left = static_cast<int>(text.size());
    while (left > 0) {
        FcChar32 c;
        int length = FcUtf8ToUcs4(p, &c, left);
        if (length <= 0)
            break;
        if (c >= 0x20)
            FcCharSetAddChar(set, c);
        p += length;
        left -= length;
    }
    return set;
}

} // namespace

std::string path(const std::string& text)
{
    std::string found;
    if (FcInit()) {
        FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        // A face of the family the desktop asks for that lacks a character
        // gives way to one that has them all.
        FcCharSet* characters = charactersOf(text);
        FcPatternAddCharSet(wanted, FC_CHARSET, characters);
        FcCharSetDestroy(characters);
        FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
        FcDefaultSubstitute(wanted);
        FcResult result;
        FcPattern* font = FcFontMatch(nullptr, wanted, &result);
        FcChar8* file = nullptr;
        if (font && trueType(font) && FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch)
            found = reinterpret_cast<const char*>(file);
        if (font)
            FcPatternDestroy(font);
        FcPatternDestroy(wanted);
    }
    if (found.empty() && access(fallback, R_OK) == 0)
        found = fallback;
    return found;
}

} // namespace uiFont
