#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Renders kvbook's logbook report of the demo log in headless chromium at a desktop's and a phone's
# width and checks it: tidy finds no error, the page holds the logbook table, the monthly chart, the map of each flight and
# a section per flight, on a phone (390 px) nothing but a table that scrolls is wider than the
# page and no two labels of the chart overlap, and the screenshots are not blank. Exits 77
# (skipped) when chromium is not installed, 1 in CI.
# Usage: book_report_browser_check.sh KVLOGS_SIM KVBOOK WORK_FOLDER
set -euo pipefail
kvlogs=$1
kvbook=$2
work=$3

# shellcheck source=tests/browser_support.sh
. "$(dirname "$0")/browser_support.sh"

rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The demo log, downloaded from the emulated logger, into a book; then the report.
export TZ=Europe/Vienna
"$kvlogs" >/dev/null || { echo "FAIL: kvlogs-sim wrote no raw.dat"; exit 1; }
"$kvbook" --book book.sqlite import raw.dat >/dev/null
# The demo is a drive with no steady engine: a flight of an hour with a cruise, a week later, and
# another a week after it, give the cruise trend its points.
python3 - <<'PY'
import struct
out = bytearray()
for day in (7, 14):
    start = 1749881400 + day * 86400
    for k in range(3600):
        rpm, speed = (1200, 10) if k < 120 or k > 3400 else (5000 + day, 160)
        lat, lon = 47.26 + k * 1e-5, 11.34
        out += struct.pack(">BIffBhBBHhhbBHhh", 1, start + k, lat, lon, speed, 900, 0, 9,
                           rpm // 10, 95 + day, 700 + day, 12, 70 - k // 300, 1013, 900, 0)
open("cruise.dat", "wb").write(out)
PY
"$kvbook" --book book.sqlite import cruise.dat >/dev/null
"$kvbook" --book book.sqlite device unknown --name "D-EKVA" --t1-name CHT --t2-name EGT \
    --engine-hours 412.5 --at 2021-01-01 >/dev/null
# Limits low enough that the demo's engine passes them, so that lines and marks are drawn.
"$kvbook" --book book.sqlite limits --device unknown set rpm --max 5010 --caution-above 4800 \
    --for 10 --from 2021-01-01 >/dev/null
"$kvbook" --book book.sqlite limits --device unknown set t1 --max 105 --from 2021-01-01 >/dev/null
"$kvbook" --book book.sqlite maintenance --device unknown add "oil change" --every-hours 50 \
    --every-months 12 --warn-hours 5 --done 2021-01-01 --done-hours 400 >/dev/null
"$kvbook" --book book.sqlite report -o logbook --since 2021-01-01 >/dev/null
page=$work/logbook/index.html
[ -s "$page" ] || { echo "FAIL: kvbook wrote no report"; exit 1; }
echo "logbook: $(wc -c <"$page") bytes"

status=0
tidy -e -q "$page" >tidy.txt 2>&1 || status=$?
[ "$status" -lt 2 ] || fail "tidy reports errors: $(head -5 tidy.txt)"

layout_script=$(tr -d '\n' <<'JS'
(function () {
  var faults = [];
  var width = document.documentElement.clientWidth;
  document.querySelectorAll('body *').forEach(function (e) {
    var r = e.getBoundingClientRect();
    if (r.right <= width + 1 || r.width === 0) return;
    for (var p = e; p; p = p.parentElement)
      if (p.scrollWidth > p.clientWidth && getComputedStyle(p).overflowX !== 'visible' && p !== e) return;
    if (getComputedStyle(e).overflowX !== 'visible') return;
    faults.push(e.tagName.toLowerCase() + (e.className && e.className.baseVal === undefined ? '.' + e.className : '') + ' reaches ' + Math.round(r.right) + ' px');
  });
  document.querySelectorAll('svg.months, svg.chart').forEach(function (svg) {
    var labels = Array.prototype.slice.call(svg.querySelectorAll('text'));
    for (var i = 0; i < labels.length; i++)
      for (var j = i + 1; j < labels.length; j++) {
        var a = labels[i].getBoundingClientRect(), b = labels[j].getBoundingClientRect();
        if (a.width && b.width && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
          faults.push('"' + labels[i].textContent + '" overlaps "' + labels[j].textContent + '"');
      }
  });
  var counts = [document.querySelectorAll('table').length, document.querySelectorAll('svg.months').length,
                document.querySelectorAll('div.flight').length, document.querySelectorAll('svg.trend').length,
                document.querySelectorAll('div.profiles').length, document.querySelectorAll('.level').length];
  var pre = document.createElement('pre');
  pre.id = 'layout-check';
  pre.textContent = (faults.length ? faults.slice(0, 5).join('; ') : 'ok') + ' ' + counts.join(',');
  document.body.appendChild(pre);
})();
JS
)
python3 -c 'import sys; page = open(sys.argv[1], encoding="utf-8").read()
open(sys.argv[2], "w", encoding="utf-8").write(page.replace("</body>", "<script>" + sys.argv[3] + "</script></body>"))' \
    "$page" measured.html "$layout_script"
browse --dump-dom --window-size=390,2400 "file://$work/measured.html" >phone.dom ||
    fail "chromium could not dump the DOM"
layout=$(sed -n 's|.*<pre id="layout-check">\([^<]*\)</pre>.*|\1|p' phone.dom)
flights=$("$kvbook" --book book.sqlite flights --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["flights"]))')
case "$layout" in
"ok "*) ;;
*) fail "at 390 px wide: ${layout:-the layout script did not run}" ;;
esac
counts=${layout##* }
IFS=, read -r tables months sections trends profiles levels <<<"$counts"
[ "$tables" -ge 2 ] || fail "no logbook and maintenance tables"
[ "$months" -ge 1 ] || fail "no monthly chart"
[ "$sections" = "$flights" ] || fail "$sections flight sections for $flights flights"
[ "$trends" -ge 1 ] || fail "no cruise trend"
[ "$profiles" = "$flights" ] || fail "$profiles profiles for $flights flights"
[ "$levels" -ge 1 ] || fail "no limit drawn"
grep -q 'Maintenance' "$page" || fail "no maintenance table"
grep -q 'oil change' "$page" || fail "the maintenance item is missing"

for size in 1280,2400 390,2400; do
    browse --screenshot="$work/shot-$size.png" --window-size="$size" "file://$page" >/dev/null ||
        fail "chromium could not take a screenshot at $size"
    if [ -s "shot-$size.png" ]; then
        colours=$(identify -format '%k' "shot-$size.png")
        [ "$colours" -ge 20 ] || fail "the screenshot at $size is blank ($colours colours)"
    else
        fail "no screenshot at $size"
    fi
done

[ "$failures" -eq 0 ] || exit 1
echo "the logbook report renders at desktop and phone widths"
