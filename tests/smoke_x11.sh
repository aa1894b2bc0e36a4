#!/bin/sh
# Smoke test of the window program on a real X server (Xvfb): with
# GRAVICARTE_SMOKE set, gravicarte ends with status 0 once its main window has
# been exposed on screen; a failure to start, a crash or a window that never
# shows (killed after 30 s) fails the test.
set -eu
program="$1"
unset QT_QPA_PLATFORM
GRAVICARTE_SMOKE=1 exec xvfb-run --auto-servernum timeout 30 "$program"
