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
#
# Then the real program under a private virtual display (Xvfb, openbox,
# trayer), as the operator sees it: the splash screen, the main window with
# each of its lists, every menu, the icon's menu, and each window and box
# its menus open, into OUT/desktop/. Those are listed in the SHOTS table of
# tests/e2e/screenshots.py. SHOTS_DESKTOP=0 leaves them out.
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
classes=(EditorWindowTest EditorDialogsTest OptionsTest AboutTest MeterTest RegDomTest ColListTest CtlTTLTest LookupWindowTest)
for c in "${classes[@]}"; do
  ORVANEL_SHOTS="$out" ORVANEL_GUI_TEST_ONLY="$c" QT_QPA_PLATFORM=offscreen \
    "$build/tests/orvanel_gui_tests" >/dev/null
done
ls -1 "$out"/*.png
if [[ ${SHOTS_DESKTOP:-1} != 0 ]]; then
  /usr/bin/python3 "$root/tests/e2e/screenshots.py" "$build/src/orvanel" "$out/desktop"
fi
