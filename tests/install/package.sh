#!/usr/bin/env bash
# Makes the Debian package and checks it as Debian would: lintian finds no
# error in it, it depends on the SDL 1.2 the tests run on (the compat shim),
# and its program is stripped. Usage: package.sh BUILD-DIR
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
debs=("$out"/brenmo_*.deb)
deb="${debs[0]}"
failed=0

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
grep -qE '(^|, )libsdl1\.2-compat-shim \(>= [0-9.]+\)(,|$)' <<<"$depends" ||
  { echo "the package does not depend on libsdl1.2-compat-shim"; failed=1; }
if grep -q 'libsdl1\.2debian' <<<"$depends"; then
  echo "the package depends on libsdl1.2debian, an SDL it is not tested with"; failed=1
fi

dpkg-deb -x "$deb" "$out/tree"
file "$out/tree/usr/bin/brenmo" | grep -q ', stripped' || { echo "usr/bin/brenmo is not stripped"; failed=1; }
# The dialogs' module, and the GTK it is linked to among the Depends.
module="$(find "$out/tree/usr/lib" -path '*/brenmo/brenmo-gtk.so' | head -1)"
if [ -z "$module" ]; then
  echo "the package has no usr/lib/.../brenmo/brenmo-gtk.so"; failed=1
else
  file "$module" | grep -q ', stripped' || { echo "brenmo-gtk.so is not stripped"; failed=1; }
fi
grep -qE '(^|, )libgtk-3-0 ' <<<"$depends" || { echo "the package does not depend on GTK 3"; failed=1; }

# Every tag lintian gives, for the log; errors fail the test. Without
# lintian, or when lintian itself fails, the package is not checked, and
# that fails too (scripts/setup --tests installs it).
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: the package cannot be checked"; exit 1
fi
status=0
tags="$(lintian --display-level '>=pedantic' "$deb" 2>"$out/lintian.err")" || status=$?
[ -n "$tags" ] && echo "$tags"
if grep -q '^E:' <<<"$tags"; then
  echo "lintian finds errors in the package"; failed=1
elif [ "$status" -ne 0 ]; then
  echo "lintian failed (status $status):"; cat "$out/lintian.err"; failed=1
fi
[ "$failed" -eq 0 ] && echo "the package is clean and depends on the SDL it is tested with"
exit "$failed"
