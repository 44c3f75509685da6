#!/usr/bin/env bash
# The layers of src/ include one way, down: each folder may include only
# itself and the folders named for it below (README, "The map"), and only
# the menu, the window and the GTK module include the window system's
# libraries, each its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
declare -A may=(
  [text]="text"
  [model]="model"
  [files]="files model text"
  [recovery]="recovery files model text"
  [document]="document recovery files model text"
  [canvas]="canvas files model text"
  [menu]="menu window text"
  [window]="window menu canvas text"
  [gtk]="gtk window menu canvas text"
  [app]="app window canvas document recovery files model text"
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
# Each library of the window system is included by the layers that own it:
# Dear ImGui by the menu strip, GTK (and what stands under it: GDK, ATK) by
# the GTK module, Xlib by the window and the module, GLib by those three.
declare -A owners=(
  [imgui]="menu"
  [gtk]="gtk"
  [x11]="window gtk"
  [glib]="menu window gtk"
)
family() {
  case "$1" in
    imgui*|backends/*) echo imgui ;;
    gtk/*|gdk/*|atk/*) echo gtk ;;
    X11/*) echo x11 ;;
    glib*|gio/*) echo glib ;;
  esac
}
while IFS=: read -r file included; do
  layer=$(echo "$file" | cut -d/ -f2)
  kind=$(family "$included")
  case " ${owners[$kind]} " in
    *" $layer "*) ;;
    *) echo "$file includes <$included>: only ${owners[$kind]} may"; wrong=1 ;;
  esac
done < <(grep -Ho '#include <\(imgui[^>]*\|backends/[^>]*\|gtk/[^>]*\|gdk/[^>]*\|atk/[^>]*\|glib[^>]*\|gio/[^>]*\|X11/[^>]*\)>' src/*/* \
           | sed 's/#include <\(.*\)>/\1/')
[ "$wrong" = 0 ] && echo "layers: every include runs down"
exit "$wrong"
