#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Times kvbook on a PostgreSQL server beside the book file, as whole processes, on a throwaway
# local server (tests/pg/server.sh, a Unix socket): the import of a full 1 MiB download (32768
# point records) into an empty book, and `kvbook copy` of a book file holding it; `flights` and
# `totals` on a book of 100 downloads of different full logs; one import of a logger of its own
# against eight at once, each of its own logger; and the server book's size per record.
# Usage: bench/book_server_process.sh [BUILD_DIR] [RUNS]   (BUILD_DIR defaults to build, Release)
# Reports; never fails on a figure.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/medians.sh
. "$here/medians.sh"
build=${1:-build}
runs=${2:-9}
kvbook=$(realpath "$build/book/kvbook")
work=$(mktemp -d)
socket=/tmp/kvpg-bench-$$
server="$here/../tests/pg/server.sh"
trap 'bash "$server" stop "$socket"; rm -rf "$work"' EXIT
export TZ=UTC
bash "$server" start "$socket" >/dev/null || { echo "no server: nothing measured"; exit 0; }
psql=(psql -qAt -h "$socket" -U kvtest)
uri() { echo "postgresql:///$1?host=$socket&user=kvtest"; }
fresh() { echo "${psql[*]} -d postgres -c 'DROP DATABASE IF EXISTS $1' -c 'CREATE DATABASE $1'"; }

mkdir -p "$work/one" "$work/logs"
perl "$here/analysis_rawdat.pl" "$work/one/raw.dat" 1 "$work/one/pts.csv"
echo "import of a full raw.dat (1 MiB, 32768 point records) into a book with no download yet:"
clean="rm -f $work/one/book.sqlite*; $(fresh one) >/dev/null 2>&1; $kvbook --book '$(uri one)' downloads >/dev/null; $kvbook --book $work/one/book.sqlite downloads >/dev/null"
commands=("cd $work/one && $kvbook --book book.sqlite import raw.dat"
          "cd $work/one && $kvbook --book '$(uri one)' import raw.dat")
measure_medians
printf '  median %7s ms  book file\n  median %7s ms  server (wanted: under 500)\n' \
    "${medians[0]}" "${medians[1]}"

echo "kvbook copy of a book file with one full download into a server book with none:"
(cd "$work/one" && rm -f pilot.sqlite* && "$kvbook" --book pilot.sqlite import --device 4B:56:02:1F:3A \
    raw.dat >/dev/null)
clean="$(fresh one) >/dev/null 2>&1; $kvbook --book '$(uri one)' downloads >/dev/null"
commands=("cd $work/one && $kvbook copy pilot.sqlite '$(uri one)'")
measure_medians
printf '  median %7s ms  copy into the server (wanted: under 500)\n' "${medians[0]}"

echo "a book of 100 downloads of different full logs (3.2 million records):"
perl "$here/book_rawdat.pl" "$work/logs" 100
eval "$(fresh hundred)" >/dev/null 2>&1
for target in "$work/logs/book.sqlite" "$(uri hundred)"; do
    start=$(date +%s%N)
    "$kvbook" --book "$target" import --device 4B:56:02:1F:3A "$work"/logs/log*.dat >/dev/null
    "$kvbook" --book "$target" device 4B:56:02:1F:3A --takeoff-speed 20 >/dev/null
    end=$(date +%s%N)
    printf '  built in %.1f s: %s\n' "$(awk -v n=$((end - start)) 'BEGIN { print n / 1e9 }')" \
        "${target%%\?*}"
done
clean="true"
commands=("$kvbook --book $work/logs/book.sqlite flights" "$kvbook --book '$(uri hundred)' flights"
          "$kvbook --book $work/logs/book.sqlite totals" "$kvbook --book '$(uri hundred)' totals")
measure_medians
printf '  median %7s ms  flights, book file\n  median %7s ms  flights, server (wanted: under 100)\n' \
    "${medians[0]}" "${medians[1]}"
printf '  median %7s ms  totals, book file\n  median %7s ms  totals, server (wanted: under 100)\n' \
    "${medians[2]}" "${medians[3]}"
bytes=$("${psql[@]}" -d hundred -c "SELECT pg_database_size('hundred')")
images=$("${psql[@]}" -d hundred -c "SELECT sum(length(data)) FROM images")
records=$("${psql[@]}" -d hundred -c "SELECT count(*) FROM records")
awk -v s="$bytes" -v i="$images" -v r="$records" 'BEGIN {
    printf "  server: %d records, database %.0f MB (images %.0f MB): %.0f bytes a record beside the images\n",
        r, s / 1e6, i / 1e6, (s - i) / r }'

echo "imports of different loggers at once, each a full 1 MiB download, into a book with none:"
one="$(fresh eight) >/dev/null 2>&1; $kvbook --book '$(uri eight)' downloads >/dev/null"
clean="$one"
commands=("$kvbook --book '$(uri eight)' import --device 4B:56:00:00:01 $work/logs/log001.dat")
eight="pids=(); for n in 1 2 3 4 5 6 7 8; do $kvbook --book '$(uri eight)' import --device 4B:56:00:00:0\$n $work/logs/log00\$n.dat & pids+=(\$!); done; wait \${pids[@]}"
commands+=("$eight")
measure_medians
printf '  median %7s ms  one import\n  median %7s ms  eight at once: %sx of one (wanted: under 3)\n' \
    "${medians[0]}" "${medians[1]}" "$(ratio "${medians[1]}" "${medians[0]}")"
exit 0
