#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the programs and runs them against the emulated logger in a fresh folder demo/:
# kvlogs-sim downloads the demo log and exports its flights, kvtrips turns the same raw.dat into
# GPX and GeoJSON trips and an HTML report with their figures, kvbook-sim syncs the logger into a
# demo book, takes the same raw.dat again without a second copy of any record, exports the book's
# trips and makes the pilot's logbook, kvflash-sim flashes an image.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target kvlogs-sim kvtrips kvbook-sim kvflash-sim kvimage
rm -rf demo && mkdir demo && cd demo
echo "== kvlogs-sim: download and analysis of the emulated logger's log =="
../build/logs/kvlogs-sim
echo
echo "== files written =="
find . -type f | sort | xargs ls -l
echo
echo "== kvtrips: the trips of the same raw.dat as GPX, GeoJSON and an HTML report, with their figures =="
../build/trips/kvtrips --format gpx,geojson,html raw.dat
echo
echo "== files kvtrips wrote =="
ls -l trips
echo "(open demo/trips/index.html in a browser to see the trips on a map and their profiles)"
echo
echo "== kvbook-sim: the emulated logger synced into the book demo.sqlite (progress on stderr) =="
../build/book/kvbook-sim --book demo.sqlite sync
echo
echo "== kvbook: kvlogs' raw.dat of the same log imported again: its records are there, 0 new =="
../build/book/kvbook-sim --book demo.sqlite import raw.dat
echo
echo "== kvbook: the book's downloads =="
../build/book/kvbook-sim --book demo.sqlite downloads
echo
echo "== kvbook: the book's trips as GPX, IGC and FIT files and the report, as kvtrips writes them =="
../build/book/kvbook-sim --book demo.sqlite export -o book-trips -f gpx,igc,fit,html
echo
echo "== kvbook: the pilot's logbook of the same records, and its page =="
../build/book/kvbook-sim --book demo.sqlite flights
../build/book/kvbook-sim --book demo.sqlite report -o logbook
echo "(open demo/logbook/index.html for the logbook, demo/book-trips/index.html for the trips)"
echo
echo "== kvflash-sim: flashing a firmware image into the emulated logger =="
../build/sim/kvimage firmware.vxo --firmware-size 100000 --graphics-size 300000
../build/flasher/kvflash-sim firmware.vxo
