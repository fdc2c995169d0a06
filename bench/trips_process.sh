#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Times kvtrips as a whole process on a full 1 MiB raw.dat (32768 point records, one trip) with
# `--format gpx,geojson --json`, with `--format gpx,html` and with `--format fit`, side by side with
# GPSBabel writing GPX from the same points
# (`gpsbabel -i unicsv -f pts.csv -o gpx -F out.gpx`), medians of one run of each in turn, each
# beside its write floor (the same files written and synced, the folder synced: write_floor). Then
# reports the peak resident size of the same commands for raw.dat files of 1, 16 and 64 MiB.
# Usage: bench/trips_process.sh [BUILD_DIR] [RUNS]   (BUILD_DIR defaults to build, a Release build)
# Uses hyperfine where installed, else a loop. Reports; never fails on a figure.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/medians.sh
. "$here/medians.sh"
build=${1:-build}
runs=${2:-30}
kvtrips=$(realpath "$build/trips/kvtrips")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=CET-1CEST,M3.5.0,M10.5.0/3

mkdir -p "$work/run"
perl "$here/analysis_rawdat.pl" "$work/run/raw.dat" 1 "$work/run/pts.csv"
(cd "$work/run" && "$kvtrips" -f gpx,geojson --json -o out raw.dat >summary.json)
if ! grep -q '"points":32768' "$work/run/summary.json"; then
    echo "kvtrips did not find the trip:" >&2
    cat "$work/run/summary.json" >&2
    exit 1
fi
exported=$(cat "$work"/run/out/* | wc -c)
floor_trips=$(write_floor_ms "$work/run/out")
(cd "$work/run" && rm -rf out && "$kvtrips" -q -f gpx,html -o out raw.dat)
floor_report=$(write_floor_ms "$work/run/out")
echo "kvtrips on a full raw.dat: 32768 point records, one trip, $exported bytes of GPX and GeoJSON"

clean="rm -rf $work/run/out $work/run/out.gpx"
trips="cd $work/run && $kvtrips -f gpx,geojson --json -o out raw.dat"
report="cd $work/run && $kvtrips -q -f gpx,html -o out raw.dat"
fit="cd $work/run && $kvtrips -q -f fit -o out raw.dat"
babel="cd $work/run && gpsbabel -i unicsv -f pts.csv -o gpx -F out.gpx"

commands=("$trips" "$report" "$fit")
names=("kvtrips -f gpx,geojson --json (raw.dat 1 MiB)" "kvtrips -f gpx,html (raw.dat 1 MiB)"
       "kvtrips -f fit (raw.dat 1 MiB)")
ours=${#commands[@]}
if command -v gpsbabel >/dev/null 2>&1; then
    commands+=("$babel")
    names+=("gpsbabel: the same 32768 points from CSV to GPX")
fi
measure_medians
for k in "${!commands[@]}"; do
    printf '  median %7s ms  %s\n' "${medians[$k]}" "${names[$k]}"
done
floors=("$floor_trips" "$floor_report")
for ((k = 0; k < ours; k++)); do
    printf '  %s: %s ms' "${names[$k]%% (*}" "${medians[$k]}"
    if [ -n "${floors[$k]:-}" ]; then
        printf ', its write floor %s ms: %sx the floor (wanted: at most 1.5)' "${floors[$k]}" \
            "$(ratio "${medians[$k]}" "${floors[$k]}")"
    fi
    if [ "${#medians[@]}" -gt "$ours" ]; then
        printf ', %s of GPSBabel'"'"'s %s ms (wanted: at most 0.1)' \
            "$(ratio "${medians[$k]}" "${medians[$ours]}")" "${medians[$ours]}"
    fi
    echo
done
# Processor time (user + system) as well: on a machine shared with other work, wall time also
# counts the waits for a processor, which fall on both sides unevenly.
cpu_median() {
    local TIMEFORMAT='%3U %3S' times=()
    for _ in $(seq 1 "$runs"); do
        bash -c "$clean"
        times+=("$({ time bash -c "$1" >/dev/null 2>&1; } 2>&1 | awk '{ print ($1 + $2) * 1000 }')")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] }'
}
if [ "${#medians[@]}" -gt "$ours" ]; then
    fit_cpu=$(cpu_median "$fit")
    babel_cpu=$(cpu_median "$babel")
    awk -v t="$fit_cpu" -v b="$babel_cpu" 'BEGIN {
        printf "  processor time: kvtrips -f fit %.1f ms, GPSBabel %.1f ms: %.3f\n", t, b, t / b }'
fi
(cd "$work/run" && rm -rf out && "$kvtrips" -q -f gpx,html -o out raw.dat)
echo "  index.html for that log: $(wc -c <"$work/run/out/index.html") bytes"

echo "peak resident size (/usr/bin/time -v):"
if [ -x /usr/bin/time ]; then
    for mib in 1 16 64; do
        dir="$work/rss$mib"
        mkdir -p "$dir"
        perl "$here/analysis_rawdat.pl" "$dir/raw.dat" "$mib"
        for formats in gpx,geojson gpx,html; do
            (cd "$dir" && rm -rf trips && /usr/bin/time -v "$kvtrips" -f "$formats" --json raw.dat \
                >out.json 2>time.txt)
            rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/time.txt")
            wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$dir/time.txt")
            trips=$(grep -o '"number":' "$dir/out.json" | wc -l)
            printf '  raw.dat %2d MiB, -f %-11s --json: %6d KiB peak, %s wall, %d trips\n' \
                "$mib" "$formats" "$rss" "$wall" "$trips"
        done
        rm -rf "$dir"
    done
else
    echo "  /usr/bin/time is not installed (Debian package time)"
fi
