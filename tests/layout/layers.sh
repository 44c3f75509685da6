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
  [menu]="menu text"
  [window]="window menu canvas text"
  [gtk]="gtk window menu"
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
# The GTK module and the program meet at one header, window/gtkModule.h,
# which holds the two tables they hand each other: of the program, the
# module includes that header alone, and the header takes in types only.
seam_may() {
  case "$1" in
    src/gtk/*) echo "gtk/* window/gtkModule.h" ;;
    src/window/gtkModule.h) echo "menu/menuTable.h window/windowTypes.h" ;;
    src/window/windowTypes.h | src/menu/menuTable.h) echo "menu/menuTable.h" ;;
  esac
}
for file in src/gtk/* src/window/gtkModule.h src/window/windowTypes.h src/menu/menuTable.h; do
  allowed=$(seam_may "$file")
  while read -r included; do
    ok=0
    for pattern in $allowed; do
      # shellcheck disable=SC2053 # a pattern, on purpose
      [[ $included == $pattern ]] && ok=1
    done
    [ "$ok" = 1 ] || { echo "$file includes $included: past the module's seam, only $allowed"; wrong=1; }
  done < <(grep -o '#include "[^"]*"' "$file" | sed 's/#include "\(.*\)"/\1/' || true)
done
# The menu's navigation and labels are worked apart from Dear ImGui.
for file in src/menu/menuNavigation.* src/menu/menuLabel.* src/menu/menuTable.h; do
  if grep -q '#include <\(imgui\|backends/\)' "$file"; then
    echo "$file includes Dear ImGui: the menu's navigation and labels stand below it"
    wrong=1
  fi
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
