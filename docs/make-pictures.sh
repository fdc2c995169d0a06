#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the pictures of the README and docs/formats.md from the current build and the demo log:
# docs/trip-report.png (kvlogs-sim downloads the demo log from the emulated logger, kvtrips writes
# its report) and docs/logbook-report.png (kvbook-sim syncs the same logger into a book with the
# demo's airfields and writes the logbook's page); headless chromium takes the screenshots. Run it
# after a build whenever a report or the demo log changes.
# Usage: docs/make-pictures.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for program in "$build/logs/kvlogs-sim" "$build/trips/kvtrips" "$build/book/kvbook-sim"; do
    [ -x "$program" ] || { echo "make-pictures: $program is missing; build first" >&2; exit 1; }
done
command -v chromium >/dev/null || { echo "make-pictures: chromium is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The download as a user makes it (every time-out answered at once), in the airfields' zone so
# that the pictures do not depend on the machine that made them.
export TZ=Europe/London
printf 'kvsim-scenario 1\ninstant-timeouts\n' >scenario.txt
export KV_SIM_SCENARIO=scenario.txt
"$build/logs/kvlogs-sim" >kvlogs.txt ||
    { echo "make-pictures: kvlogs-sim failed: $(tail -n 3 kvlogs.txt)" >&2; exit 1; }
"$build/trips/kvtrips" -q -o report raw.dat   # the default formats: gpx,html
book() { "$build/book/kvbook-sim" --book demo.sqlite "$@" >>kvbook.txt 2>&1 ||
    { echo "make-pictures: kvbook-sim $1 failed: $(tail -n 3 kvbook.txt)" >&2; exit 1; }; }
book places import "$root/tests/data/demo_airports.csv"
book sync
book device 4B:56:02:1F:3A --name G-CKVA --pilot "Ana Novak" --class microlight
book currency --use easa-passengers,easa-night-passengers
book report -o logbook

# shot PAGE PICTURE HEIGHT: a laptop's width; the height takes the table and the first map.
shot() {
    chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$work/profile" \
        --window-size="900,$3" --screenshot="$work/$2" "file://$work/$1" 2>chromium.log >/dev/null
    [ -s "$2" ] || { echo "make-pictures: no screenshot of $1: $(tail -n 3 chromium.log)" >&2; exit 1; }
    cp "$2" "$root/docs/$2"
    echo "docs/$2 written from $build"
}
shot report/index.html trip-report.png 1170
shot logbook/index.html logbook-report.png 1000
