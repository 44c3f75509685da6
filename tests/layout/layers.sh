#!/usr/bin/env bash
# The layers of src/ include one way, down: each folder may include only
# itself and the folders named for it below (README, "The map"), and only
# the desktop includes the window system's libraries.
set -euo pipefail
cd "$(dirname "$0")/../.."
declare -A may=(
  [text]="text"
  [model]="model"
  [files]="files model text"
  [recovery]="recovery files model text"
  [document]="document recovery files model text"
  [canvas]="canvas files model text"
  [desktop]="desktop canvas text"
  [app]="app desktop canvas document recovery files model text"
)
wrong=0
for folder in src/*/; do
  layer=$(basename "$folder")
  if [ -z "${may[$layer]+known}" ]; then
    echo "src/$layer: a folder the map does not know"
    wrong=1
    continue
  fi
  while IFS=: read -r file included; do
    target=${included%%/*}
    case " ${may[$layer]} " in
      *" $target "*) ;;
      *) echo "$file includes $included: $layer may include only ${may[$layer]}"; wrong=1 ;;
    esac
  done < <(grep -Ho '#include "[a-z]*/[A-Za-z]*\.h"' "$folder"* | sed 's/#include "\(.*\)"/\1/')
done
# The desktop is the only layer that includes Dear ImGui, GTK (and what
# stands under it: GDK, GLib's objects, ATK) or Xlib.
while IFS=: read -r file included; do
  case "$file" in
    src/desktop/*) ;;
    *) echo "$file includes <$included>: only src/desktop may"; wrong=1 ;;
  esac
done < <(grep -Ho '#include <\(imgui[^>]*\|backends/[^>]*\|gtk/[^>]*\|gdk/[^>]*\|atk/[^>]*\|glib[^>]*\|gio/[^>]*\|X11/[^>]*\)>' src/*/* \
           | sed 's/#include <\(.*\)>/\1/')
[ "$wrong" = 0 ] && echo "layers: every include runs down"
exit "$wrong"
