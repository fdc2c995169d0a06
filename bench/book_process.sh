#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Times kvbook as a whole process: the import of a full 1 MiB download (32768 point records) into
# a new book side by side with GPSBabel writing GPX from the same points (`unicsv -> gpx`), and a
# second import of the same file, with the new book's write floor, the syncs of each import and
# the CPU time of each beside GPSBabel's; then on a book of 100 downloads of different full logs
# (3.2 million records): `kvbook downloads`, the export of one one-hour trip to GPX with --since and
# --until side by side with kvtrips exporting it from its own raw.dat, `kvbook engine`,
# `maintenance` and `status` and a limit change, the book's size per unique
# record beside its stored images, and the peak resident size of import and export at 1 and at
# 100 downloads.
# Usage: bench/book_process.sh [BUILD_DIR] [RUNS]   (BUILD_DIR defaults to build, a Release build)
# Uses hyperfine where installed, else a loop. Reports; never fails on a figure.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/medians.sh
. "$here/medians.sh"
build=${1:-build}
runs=${2:-15}
kvbook=$(realpath "$build/book/kvbook")
kvtrips=$(realpath "$build/trips/kvtrips")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC
peak() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }

mkdir -p "$work/one" "$work/logs"
perl "$here/analysis_rawdat.pl" "$work/one/raw.dat" 1 "$work/one/pts.csv"

echo "kvbook import of a full raw.dat (1 MiB, 32768 point records):"
clean="rm -f $work/one/book.sqlite*"
first="cd $work/one && $kvbook --book book.sqlite import raw.dat"
babel="cd $work/one && gpsbabel -i unicsv -f pts.csv -o gpx -F out.gpx"
commands=("$first" "$babel")
measure_medians
import1=${medians[0]}
babel_ms=${medians[1]}
clean="true"
(cd "$work/one" && rm -f book.sqlite* && "$kvbook" --book book.sqlite import raw.dat >/dev/null)
again="cd $work/one && $kvbook --book book.sqlite import raw.dat"
commands=("$again")
measure_medians
import2=${medians[0]}
printf '  median %7s ms  gpsbabel: the same points from CSV to GPX\n' "$babel_ms"
printf '  median %7s ms  first import into a new book: %s of GPSBabel (wanted: at most 0.25)\n' \
    "$import1" "$(ratio "$import1" "$babel_ms")"
printf '  median %7s ms  the same file again (0 new records): %s of GPSBabel (wanted: at most 0.15)\n' \
    "$import2" "$(ratio "$import2" "$babel_ms")"
# The floor of the first import: the new book's bytes written into one new file and synced.
mkdir -p "$work/floor"
(cd "$work/one" && rm -f book.sqlite* && "$kvbook" --book book.sqlite import raw.dat >/dev/null)
cp "$work/one/book.sqlite" "$work/floor/"
floor_ms=$(write_floor_ms "$work/floor")
printf '  median %7s ms  write floor of the new book (%s bytes, one synced file): the first import takes %sx\n' \
    "$floor_ms" "$(stat -c %s "$work/floor/book.sqlite")" "$(ratio "$import1" "$floor_ms")"
# Syncs, and the CPU time beside the wall time: the machine's other work does not change them.
if command -v strace >/dev/null 2>&1; then
    syncs() {
        strace -f -c -e trace=fsync,fdatasync -o "$work/strace.txt" "$@" >/dev/null 2>&1
        awk '$NF == "total" { print $(NF - 1) }' "$work/strace.txt"
    }
    first_syncs=$(cd "$work/one" && rm -f book.sqlite* && syncs "$kvbook" --book book.sqlite import raw.dat)
    again_syncs=$(cd "$work/one" && syncs "$kvbook" --book book.sqlite import raw.dat)
    printf '  syncs (fsync, fdatasync): first import %s, the same file again %s\n' "$first_syncs" \
        "$again_syncs"
fi
cpu_ms() {
    local times=()
    for _ in $(seq 1 "$runs"); do
        bash -c "$clean"
        /usr/bin/time -f '%U %S' -o "$work/cpu.txt" bash -c "$1" >/dev/null 2>&1
        times+=("$(awk '{ printf "%d", ($1 + $2) * 1000 }' "$work/cpu.txt")")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}
clean="rm -f $work/one/book.sqlite*"
cpu1=$(cpu_ms "$first")
clean="true"
cpu2=$(cpu_ms "$again")
cpub=$(cpu_ms "$babel")
printf '  median CPU time (user + system): first import %s ms, again %s ms, gpsbabel %s ms\n' \
    "$cpu1" "$cpu2" "$cpub"

echo "a book of 100 downloads of different full logs:"
perl "$here/book_rawdat.pl" "$work/logs" 100
book="$work/logs/book.sqlite"
start=$(date +%s%N)
/usr/bin/time -v "$kvbook" --book "$book" import --device 4B:56:02:1F:3A "$work"/logs/log*.dat \
    >/dev/null 2>"$work/import.txt"
end=$(date +%s%N)
printf '  built in %.1f s (100 imports in one run), peak %s KiB\n' \
    "$(awk -v n=$((end - start)) 'BEGIN { print n / 1e9 }')" "$(peak "$work/import.txt")"

records=$(sqlite3 "$book" "SELECT count(*) FROM records")
images=$(sqlite3 "$book" "SELECT sum(length(data)) FROM images")
pages=$(sqlite3 "$book" "PRAGMA page_count")
page=$(sqlite3 "$book" "PRAGMA page_size")
size=$((pages * page))
printf '  %s unique records; book %s bytes, of them %s bytes of stored images\n' \
    "$records" "$size" "$images"
awk -v s="$size" -v i="$images" -v r="$records" 'BEGIN {
    printf "  %.1f bytes per unique record beside the images (wanted: at most 64)\n", (s - i) / r }'

clean="true"
commands=("$kvbook --book $book downloads")
measure_medians
printf '  median %7s ms  kvbook downloads (wanted: under 50)\n' "${medians[0]}"
# The made-up logs never hold 40 km/h for 10 s; at 20 km/h each trip is one flight.
"$kvbook" --book "$book" device 4B:56:02:1F:3A --class SEP --pilot Anna --takeoff-speed 20 \
    >/dev/null
commands=("$kvbook --book $book currency --at 2026-01-01")
measure_medians
printf '  median %7s ms  kvbook currency over %s flights (wanted: under 50)\n' "${medians[0]}" \
    "$(sqlite3 "$book" "SELECT count(*) FROM flights WHERE kind = 'flight'")"

# The engine's figures are kept at import and on a limit change: asking reads no record.
start=$(date +%s%N)
"$kvbook" --book "$book" limits --device 4B:56:02:1F:3A set t1 --max 120 --caution-above 110 \
    --from 2020-01-01 >/dev/null
end=$(date +%s%N)
printf '  limit change, every flight judged again: %.1f s\n' \
    "$(awk -v n=$((end - start)) 'BEGIN { print n / 1e9 }')"
"$kvbook" --book "$book" maintenance --device 4B:56:02:1F:3A add "oil change" --every-hours 50 \
    --every-months 12 --done 2020-01-01 --done-hours 0 >/dev/null
"$kvbook" --book "$book" device 4B:56:02:1F:3A --engine-hours 100 --at 2020-01-01 >/dev/null
commands=("$kvbook --book $book engine" "$kvbook --book $book maintenance"
          "$kvbook --book $book status")
measure_medians
printf '  median %7s ms  kvbook engine (wanted: under 50)\n' "${medians[0]}"
printf '  median %7s ms  kvbook maintenance (wanted: under 50)\n' "${medians[1]}"
printf '  median %7s ms  kvbook status (wanted: under 50)\n' "${medians[2]}"

# Trip 3 of log 50: one hour, 3600 records.
read -r _ _ epoch < <(awk '$1 == 50 && $2 == 3' "$work/logs/trips.txt")
since=$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)
until=$(date -u -d "@$((epoch + 1))" +%Y-%m-%dT%H:%M:%SZ)
mkdir -p "$work/trip"
cp "$work/logs/log050.dat" "$work/trip/raw.dat"
clean="rm -rf $work/trip/book $work/trip/trips"
bookexport="cd $work/trip && $kvbook --book $book export -q -f gpx -o book --since $since --until $until"
tripsexport="cd $work/trip && $kvtrips -q -f gpx -o trips --since $since --until $until raw.dat"
commands=("$bookexport" "$tripsexport")
measure_medians
(cd "$work/trip" && bash -c "$bookexport" && bash -c "$tripsexport")
# The same bytes but the creator, which names the program that wrote the file.
uncreated() { sed 's/ creator="[^"]*"//' "$1"; }
if cmp -s <(uncreated "$work"/trip/book/*.gpx) <(uncreated "$work"/trip/trips/*.gpx); then
    same="the same GPX bytes but the creator"; else same="GPX DIFFERS"; fi
printf '  median %7s ms  kvbook export of one one-hour trip (--since %s --until %s)\n' \
    "${medians[0]}" "$since" "$until"
printf '  median %7s ms  kvtrips exporting it from its own raw.dat: kvbook takes %sx (wanted: at most 2); %s\n' \
    "${medians[1]}" "$(ratio "${medians[0]}" "${medians[1]}")" "$same"

echo "peak resident size (/usr/bin/time -v):"
(cd "$work/one" && rm -f book.sqlite* && /usr/bin/time -v "$kvbook" --book book.sqlite import raw.dat \
    >/dev/null 2>time.txt)
printf '  import of 1 MiB into a new book: %s KiB\n' "$(peak "$work/one/time.txt")"
cp "$work/one/raw.dat" "$work/logs/new.dat"
/usr/bin/time -v "$kvbook" --book "$book" import --device 4B:56:02:1F:3A "$work/logs/new.dat" \
    >/dev/null 2>"$work/time.txt"
printf '  import of 1 MiB into the book of 100 downloads: %s KiB\n' "$(peak "$work/time.txt")"
(cd "$work/trip" && rm -rf book && /usr/bin/time -v "$kvbook" --book "$book" export -q -f gpx -o book \
    --since "$since" --until "$until" 2>time.txt)
printf '  export of one trip from the book of 100 downloads: %s KiB\n' "$(peak "$work/trip/time.txt")"
(cd "$work/one" && rm -rf out && /usr/bin/time -v "$kvbook" --book book.sqlite export -q -f gpx -o out \
    2>time.txt)
printf '  export of every trip of a book of 1 download: %s KiB\n' "$(peak "$work/one/time.txt")"
start=$(date +%s%N)
(cd "$work/trip" && rm -rf all && /usr/bin/time -v "$kvbook" --book "$book" export -q -f gpx -o all \
    2>time.txt)
end=$(date +%s%N)
printf '  export of every trip of the book of 100 downloads (%s files): %s KiB, %.1f s\n' \
    "$(ls "$work/trip/all" | wc -l)" "$(peak "$work/trip/time.txt")" \
    "$(awk -v n=$((end - start)) 'BEGIN { print n / 1e9 }')"
exit 0
