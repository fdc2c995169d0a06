#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes docs/trip-report.png, the README's picture of the trip report, from the current build:
# kvlogs-sim downloads the demo log from the emulated logger, kvtrips writes its report, and
# headless chromium takes the screenshot. Run it after a build whenever the report changes.
# Usage: docs/make-pictures.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for program in "$build/logs/kvlogs-sim" "$build/trips/kvtrips"; do
    [ -x "$program" ] || { echo "make-pictures: $program is missing; build first" >&2; exit 1; }
done
command -v chromium >/dev/null || { echo "make-pictures: chromium is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The download as a user makes it (every time-out answered at once), in a fixed zone so that the
# picture does not depend on the machine that made it.
printf 'kvsim-scenario 1\ninstant-timeouts\n' >scenario.txt
KV_SIM_SCENARIO=scenario.txt TZ=Europe/Vienna "$build/logs/kvlogs-sim" >kvlogs.txt ||
    { echo "make-pictures: kvlogs-sim failed: $(tail -n 3 kvlogs.txt)" >&2; exit 1; }
TZ=Europe/Vienna "$build/trips/kvtrips" -q -o report raw.dat   # the default formats: gpx,html

# A laptop's width; the height takes the table, the first trip's map and its profiles.
chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$work/profile" \
    --window-size=900,1170 --screenshot="$work/trip-report.png" "file://$work/report/index.html" \
    2>chromium.log >/dev/null
[ -s trip-report.png ] || { echo "make-pictures: no screenshot: $(tail -n 3 chromium.log)" >&2; exit 1; }
cp trip-report.png "$root/docs/trip-report.png"
echo "docs/trip-report.png written from $build"
