#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the programs and runs them against the emulated logger in a fresh folder demo/. The
# emulated logger holds a microlight pilot's Saturday morning at Popham (EGHP): three circuits with
# two touch-and-goes, a passenger flown to Sandown (EGHN) and back, refuelling and a taxi to the
# hangar (sim/demo_plan.h). kvlogs-sim downloads it and exports its trips, kvtrips writes them as
# GPX, GeoJSON and an HTML report, kvbook-sim syncs the aircraft's logger and the pilot's car's
# logger into a demo book and shows the logbook (flights, totals, currency, the report) and one
# export of every format, kvflash-sim flashes an image.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target kvlogs-sim kvtrips kvbook-sim kvflash-sim kvimage
rm -rf demo && mkdir demo && cd demo
# The airfields' zone, so that every time shown is the pilot's.
export TZ=Europe/London
book() { ../build/book/kvbook-sim --book demo.sqlite "$@"; }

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
echo "== kvbook: the airfields of the demo (OurAirports' format), then the aircraft's logger synced =="
book places import ../tests/data/demo_airports.csv
book sync
book device 4B:56:02:1F:3A --name G-CKVA
book device 4B:56:02:1F:3A --pilot "Ana Novak" --class microlight --registration G-CKVA
echo
echo "== kvbook: kvlogs' raw.dat of the same log imported again: its records are there, 0 new =="
book import raw.dat
echo
echo "== kvbook: the pilot's car has a logger too; its trips are drives, totalled apart =="
printf 'kvsim-scenario 1\ninstant-timeouts\nmac 4B:56:02:2C:71\ndemo-log vehicle\n' >car-logger.txt
KV_SIM_SCENARIO=car-logger.txt book sync
book device 4B:56:02:2C:71 --name Car --kind vehicle
book downloads
echo
echo "== kvbook flights: the logbook, one row per flight =="
book flights
echo
echo "== kvbook flights --ground: engine runs without a take-off =="
book flights --ground
echo
echo "== kvbook totals =="
book totals
echo
echo "== kvbook currency: may the pilot take passengers a week later? (EASA's rules, kept) =="
book currency --use easa-passengers,easa-night-passengers --at 2025-06-21
echo
echo "== kvbook currency: and in September, with nothing flown since? =="
book currency --at 2025-09-13
echo
echo "== kvbook: the engine's limits from its manual, an oil change every 50 h, and the status =="
book limits --device 4B:56:02:1F:3A set rpm --max 5800 --caution-above 5500 --from 2025-01-01
book limits --device 4B:56:02:1F:3A set t1 --max 135 --caution-above 120 --from 2025-01-01
book device 4B:56:02:1F:3A --t1-name CHT --t2-name EGT --engine-hours 412.5 --at 2025-06-01
book maintenance --device 4B:56:02:1F:3A add "oil change" --every-hours 50 --every-months 12 \
    --warn-hours 5 --done 2025-06-01 --done-hours 412.5
book engine
book status
echo
echo "== kvbook: the logbook's page, the logbook as CSV, and the book's trips in every format =="
book report -o logbook
book flights --csv >logbook.csv
book export -o book-trips -f gpx,geojson,kml,csv,igc,fit,html
book flights --as foreflight -o foreflight.csv
book flights --as easa -o easa.csv
book report -o logbook --layout easa
echo "(open demo/logbook/index.html for the logbook, demo/logbook/easa.html for its printable EASA pages,"
echo " demo/book-trips/index.html for the trips; foreflight.csv and easa.csv go to other logbooks)"
echo
echo "== kvflash-sim: flashing a firmware image into the emulated logger =="
../build/sim/kvimage firmware.vxo --firmware-size 100000 --graphics-size 300000
../build/flasher/kvflash-sim firmware.vxo
