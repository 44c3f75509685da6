#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop expects
# there. Usage: installTree.sh BUILD-DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
id=org.brenmo.BrenmoV2
failed=0
for f in bin/brenmo share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg \
         share/metainfo/$id.metainfo.xml share/man/man1/brenmo.1.gz share/doc/brenmo/copyright \
         share/doc/brenmo/changelog.gz share/mime/packages/$id.xml share/thumbnailers/$id.thumbnailer; do
  [ -f "$prefix/$f" ] || { echo "missing: $f"; failed=1; }
done
[ -x "$prefix/bin/brenmo" ] || { echo "bin/brenmo is not executable"; failed=1; }
module="$(find "$prefix" -path '*/brenmo/brenmo-gtk.so' | head -1)"
[ -n "$module" ] || { echo "missing: lib/.../brenmo/brenmo-gtk.so"; failed=1; }
desktop-file-validate "$prefix/share/applications/$id.desktop" || failed=1
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || failed=1
zgrep -q 'colorBank\.txt' "$prefix/share/man/man1/brenmo.1.gz" || { echo "the manual does not mention colorBank.txt"; failed=1; }
grep -q '^Exec=brenmo %f$' "$prefix/share/applications/$id.desktop" || { echo "the entry does not start brenmo with a file"; failed=1; }
# Drawings have a type of their own that the entry opens, and the desktop's
# database, built from what was installed, gives ".cs" files that type.
grep -q '^MimeType=application/x-brenmo-drawing;$' "$prefix/share/applications/$id.desktop" ||
  { echo "the entry does not open drawings"; failed=1; }
# File managers' thumbnail services make previews of drawings with the program.
grep -q '^Exec=brenmo --thumbnail %s %i %o$' "$prefix/share/thumbnailers/$id.thumbnailer" &&
  grep -q '^MimeType=application/x-brenmo-drawing;$' "$prefix/share/thumbnailers/$id.thumbnailer" ||
  { echo "the thumbnailer entry does not make previews of drawings"; failed=1; }
XDG_DATA_DIRS="$prefix/share" update-mime-database "$prefix/share/mime" || failed=1
grep -q '^[0-9]*:application/x-brenmo-drawing:\*\.cs$' "$prefix/share/mime/globs2" ||
  { echo "the file type database gives .cs files no drawing type"; failed=1; }
grep -q '<comment xml:lang="de">.' "$prefix/share/mime/application/x-brenmo-drawing.xml" ||
  { echo "the drawing type has no German name"; failed=1; }
while read -r language; do
  case "$language" in ''|'#'*) continue ;; esac
  [ -f "$prefix/share/locale/$language/LC_MESSAGES/brenmo.mo" ] || { echo "missing: the $language translation"; failed=1; }
  grep -q "^Comment\[$language\]=." "$prefix/share/applications/$id.desktop" ||
    { echo "the entry has no $language comment"; failed=1; }
  grep -q "<summary xml:lang=\"$language\">" "$prefix/share/metainfo/$id.metainfo.xml" ||
    { echo "the metadata has no $language summary"; failed=1; }
done < "$(dirname "$0")/../../po/LINGUAS"
# The installed program finds its translations where they were installed.
[ "$(LC_ALL=C.UTF-8 LANGUAGE=de "$prefix/bin/brenmo" --help | head -1)" != "$(LC_ALL=C "$prefix/bin/brenmo" --help | head -1)" ] ||
  { echo "the installed program shows no German"; failed=1; }
"$prefix/bin/brenmo" --version | grep -q '^BrenmoV2 ' || { echo "the installed program does not run"; failed=1; }
# Once its window shows, the installed program loads GTK's dialogs from
# where they were installed, in a tree moved from where it was to go.
if [ -n "$module" ]; then
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 30 -u "$displayfd" display || { echo "Xvfb did not start"; failed=1; }
  home="$(mktemp -d)"
  DISPLAY=":$display" HOME="$home" XDG_CONFIG_HOME="$home" NO_AT_BRIDGE=1 "$prefix/bin/brenmo" \
    >/dev/null 2>"$home/err" &
  program=$!
  loaded=""
  for _ in $(seq 300); do # up to 30 s, as a slow machine starts GL
    grep -qF "$module" "/proc/$program/maps" 2>/dev/null && { loaded=yes; break; }
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$loaded" ] || { echo "the installed program did not load $module:"; cat "$home/err"; failed=1; }
  kill "$program" "$xvfb" 2>/dev/null || true
  wait "$program" "$xvfb" 2>/dev/null || true
  rm -rf "$home"
fi
[ "$failed" -eq 0 ] && echo "the install tree is complete and valid"
exit "$failed"
