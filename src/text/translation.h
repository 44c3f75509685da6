#pragma once

// Texts for people, in the user's language. Every text the program shows or
// prints goes through _() (or ngettext for counts); its English is the
// message id, so in the C locale and in English nothing changes. Texts kept
// in tables are marked with N_() and translated where they are shown.
//
// Messages and characters follow the user's locale; numbers never do: those
// in drawings, palettes and journals are read and written the same
// everywhere.

#include <libintl.h>

#include <initializer_list>
#include <string>

#define _(text) gettext(text)
#define N_(text) text

namespace translation {

// Takes the user's locale for everything but numbers, and finds this
// program's translations. Call it first thing, before any display is opened.
void setUp();

// `text`, in UTF-8 as all of this program's texts are (the system's reasons
// too), in the character set of the user's locale, for a terminal: the same
// in a UTF-8 locale and in C; characters the set lacks are spelled in it
// where they can be ("<<" for a guillemet) and are "?" otherwise.
std::string forTerminal(const std::string& text);

// Writes `line` and a line break on standard error, for the terminal.
void printError(const std::string& line);

// The folder the translations are looked up in.
std::string folder();

// The folder the running program is in; empty when it cannot be told.
std::string programFolder();

// `pattern` with each "%s" replaced by the next of `values`, or "%N$s" by
// the Nth, so a translation may put them in another order; "%%" is "%".
std::string fill(const char* pattern, std::initializer_list<std::string> values);

} // namespace translation
