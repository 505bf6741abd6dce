#!/usr/bin/env bash
# Pictures of the program's windows and dialogs, to look at after a change:
# the widget tests draw each window they open into OUT/NAME.png (offscreen,
# no display needed). Usage: scripts/screenshots.sh [OUT], default
# build-shots/pictures.
#
# Windows pictured so far (the tests that take them):
#   window-frmPerm-root, window-frmPerm-domain    EditorWindowTest
#   dialog-frmPRHost, -frmPRNS, -frmPRCNAME, -frmPRMX,
#   dialog-frmPRDom-none, -primary, -secondary,
#   dialog-frmPRDHCP                               EditorDialogsTest
#   dialog-frmOptions                              OptionsTest
#   window-frmAbout                                AboutTest
#   window-frmMeter                                MeterTest
#   dialog-frmRegDom                               RegDomTest
#   control-ColList, control-ctlTTL                ColListTest, CtlTTLTest
#   window-frmQuery, window-frmQuery-smallest      LookupWindowTest
#   window-frmMain-log                             MainWindowTest
#   window-frmStatistics, -hour                    StatisticsTest (with scopes)
#
# The same again at twice the size (QT_SCALE_FACTOR=2) into OUT/scale-2/,
# and in Fusion with dark colours into OUT/dark/, as a dark desktop theme
# shows them.
#
# Then the real program under a private virtual display (Xvfb, openbox,
# trayer), as the operator sees it: the splash screen, the main window with
# each of its lists, every menu, the icon's menu, and each window and box
# its menus open, into OUT/desktop/. Those are listed in the SHOTS table of
# tests/e2e/screenshots.py, at scale 1 and again at scale 2 into
# OUT/desktop-scale-2/. SHOTS_DESKTOP=0 leaves them out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANEL_BUILD_DIR:-$root/build-shots}
out=${1:-$build/pictures}

bash "$root/scripts/deps.sh" --build-only

jobs=$(nproc)
if (( jobs > 4 )); then jobs=4; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
ninja -C "$build" -j"$jobs" orvanel_gui_tests orvanel

mkdir -p "$out"
classes=(EditorWindowTest EditorDialogsTest OptionsTest AboutTest MeterTest RegDomTest ColListTest CtlTTLTest
         LookupWindowTest MainWindowTest StatisticsTest)
# Each set: its folder, its scale, dark colours or not.
for set in ".:1:0" "scale-2:2:0" "dark:1:1"; do
  IFS=: read -r dir scale dark <<<"$set"
  mkdir -p "$out/$dir"
  for c in "${classes[@]}"; do
    # Some checks count pixels at scale 1; the pictures are taken all the same.
    ORVANEL_SHOTS="$out/$dir" ORVANEL_GUI_TEST_ONLY="$c" QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR="$scale" \
      ORVANEL_DARK="$dark" "$build/tests/orvanel_gui_tests" >/dev/null 2>&1 ||
      [[ $dir != . ]] || { echo "screenshots: $c failed" >&2; exit 1; }
  done
done
ls -1 "$out"/*.png "$out"/scale-2/*.png "$out"/dark/*.png
if [[ ${SHOTS_DESKTOP:-1} != 0 ]]; then
  /usr/bin/python3 "$root/tests/e2e/screenshots.py" "$build/src/orvanel" "$out/desktop"
  SHOTS_SCALE=2 /usr/bin/python3 "$root/tests/e2e/screenshots.py" "$build/src/orvanel" "$out/desktop-scale-2"
fi
