#!/usr/bin/env bash
# Pictures of NEXALWin's three windows, taken under a plain X server (Xvfb):
#   docs/screenshots/main.png     the main window
#   docs/screenshots/options.png  the Options dialog
#   docs/screenshots/about.png    the About box
#   docs/screenshots/results-{network,points,report}.png
#                                 the results window on the example network
#                                 (examples/stuttgart, computed by build/bin/nexal
#                                 in a scratch copy); the network and points views
#                                 need the results file the library writes beside the
#                                 report, and are skipped with a note without it
#   docs/screenshots/netgen3000-{findings,network,zoomed}.png
#                                 the results window on a generated 3,000-point
#                                 network with gross errors (build/bin/nexal-netgen,
#                                 built with the benchmarks; skipped without it):
#                                 the findings, the whole network, and the first
#                                 rejected group chosen in the findings
# Usage: scripts/screenshots.sh [build folder]      (default: build)
# Needs the packages xvfb and xauth, and NEXALWin built in the build folder.
# The program draws each window into the file named by NEXALWIN_SCREENSHOT and
# ends by itself; the user's own settings are not touched.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
program=$build/bin/NEXALWin
if [ ! -x "$program" ]; then
  echo "screenshots.sh: $program not found; build the front end first" >&2
  exit 1
fi
out=$root/docs/screenshots
mkdir -p "$out"

# A display number nobody uses.
number=77
while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
  number=$((number + 1))
done
Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
settings=$(mktemp -d)
example=$(mktemp -d)
generated=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$settings" "$example" "$generated"' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$number" ] && break
  sleep 0.1
done

# Has the program draw the window $1 (NEXALWIN_SCREENSHOT_DIALOG) into the
# file $2, a results view on the report $3.
shoot() {
  DISPLAY=":$number" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$settings" \
    NEXALWIN_SCREENSHOT="$2" NEXALWIN_SCREENSHOT_DIALOG="$1" \
    NEXALWIN_SCREENSHOT_REPORT="${3:-}" timeout 60 "$program"
}

for dialog in main options about; do
  rm -f "$out/$dialog.png"
  shoot "$dialog" "$out/$dialog.png"
  if [ ! -s "$out/$dialog.png" ]; then
    echo "screenshots.sh: no picture of the $dialog window" >&2
    exit 1
  fi
  echo "wrote $out/$dialog.png"
done

# The example network, computed once; the results window reads the report
# and the results file beside it.
cp "$root"/examples/stuttgart/* "$example"/
(cd "$example" && "$build/bin/nexal" --quiet --results NET.AUS.nxr NET.EIN NET.AUS)
for view in report network points; do
  picture=$out/results-$view.png
  rm -f "$picture.new"
  shoot "results-$view" "$picture.new" "$example/NET.AUS"
  if [ -s "$picture.new" ]; then
    mv "$picture.new" "$picture"
    echo "wrote $picture"
  elif [ "$view" = report ]; then
    echo "screenshots.sh: no picture of the results window" >&2
    exit 1
  else
    echo "screenshots.sh: no $view view (the library wrote no GeoJSON); $picture kept as it was"
  fi
done

# The generated network: 3,000 points in 600 sessions, six gross errors.
if [ -x "$build/bin/nexal-netgen" ]; then
  "$build/bin/nexal-netgen" --out "$generated" --points 3000 --sessions 600 --seed 5 \
    --gross-errors 6 --gross-size 0.08 >/dev/null
  (cd "$generated" && "$build/bin/nexal" --quiet --results NET.AUS.nxr NET.EIN NET.AUS)
  for view in findings network zoomed; do
    picture=$out/netgen3000-$view.png
    rm -f "$picture"
    shoot "results-$view" "$picture" "$generated/NET.AUS"
    if [ ! -s "$picture" ]; then
      echo "screenshots.sh: no $view view of the generated network" >&2
      exit 1
    fi
    echo "wrote $picture"
  done
else
  echo "screenshots.sh: nexal-netgen not built; the generated network's pictures kept as they were"
fi
