#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Renders kvbook's logbook report of the demo log in headless chromium at a desktop's and a phone's
# width and checks it: tidy finds no error, the page holds the currency section (each rule's state
# in words), the status and maintenance table, the cruise trend, the profiles of each recorded
# flight with the limits drawn, the logbook table, the monthly chart, the map of each flight and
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
"$kvbook" --book book.sqlite device unknown --name "D-EKVA" --class ASEL --t1-name CHT \
    --t2-name EGT --engine-hours 412.5 --at 2021-01-01 >/dev/null
"$kvbook" --book book.sqlite currency --use easa-passengers,faa-night-passengers >/dev/null
# Limits low enough that the demo's engine passes them, so that lines and marks are drawn.
"$kvbook" --book book.sqlite limits --device unknown set rpm --max 5010 --caution-above 4800 \
    --for 10 --from 2021-01-01 >/dev/null
"$kvbook" --book book.sqlite limits --device unknown set t1 --max 105 --from 2021-01-01 >/dev/null
"$kvbook" --book book.sqlite maintenance --device unknown add "oil change" --every-hours 50 \
    --every-months 12 --warn-hours 5 --done 2021-01-01 --done-hours 400 >/dev/null
# Fifteen months of flights entered by hand, for the monthly chart on a phone.
for month in 2024-03 2024-04 2024-05 2024-06 2024-07 2024-08 2024-09 2024-10 2024-11 2024-12 \
    2025-01 2025-02 2025-03 2025-04 2025-05; do
    "$kvbook" --book book.sqlite flight add --date "$month-15" --aircraft D-EKVA --from LOWI \
        --to LOWI --off 10:00 --on 11:30 --landings 3 >/dev/null
done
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
  /* The essential columns (date, take-off, landing, time, landings) of every row, the totals
     too, within the window before any sideways scroll. */
  document.querySelectorAll('table.flights tr').forEach(function (row) {
    for (var c = 0; c < 5 && c < row.cells.length; c++) {
      var r = row.cells[c].getBoundingClientRect();
      if (r.right > width + 1) faults.push('column ' + (c + 1) + ' of "' + row.cells[0].textContent + '" ends at ' + Math.round(r.right) + ' px');
    }
  });
  /* The monthly chart takes the page's width, and its text stays readable. */
  document.querySelectorAll('svg.months').forEach(function (svg) {
    var room = svg.parentElement.clientWidth - parseFloat(getComputedStyle(svg.parentElement).paddingLeft) - parseFloat(getComputedStyle(svg.parentElement).paddingRight);
    var wanted = Math.min(room, 768);
    if (svg.getBoundingClientRect().width < 0.9 * wanted) faults.push('the monthly chart is ' + Math.round(svg.getBoundingClientRect().width) + ' px of ' + Math.round(wanted));
    svg.querySelectorAll('text').forEach(function (t) {
      var r = t.getBoundingClientRect();
      if (r.height < 10) faults.push('chart text "' + t.textContent + '" is ' + r.height.toFixed(1) + ' px high');
      var box = svg.getBoundingClientRect();
      if (r.left < box.left - 1 || r.right > box.right + 1) faults.push('chart text "' + t.textContent + '" is cut at the edge');
    });
  });
  /* The map's start and end markers and labels: inside the map, never under the scale bar or
     the legend, the labels clear of each other. */
  document.querySelectorAll('svg.map').forEach(function (svg) {
    var box = svg.getBoundingClientRect();
    var marks = Array.prototype.slice.call(svg.querySelectorAll('circle.start, circle.end, text.mlabel'));
    var blocks = Array.prototype.slice.call(svg.querySelectorAll('g.scale, g.legend'));
    var name = function (e) { return e.tagName === 'text' ? '"' + e.textContent + '"' : e.getAttribute('class') + ' marker'; };
    var hit = function (a, b) { return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom; };
    marks.forEach(function (m, i) {
      var r = m.getBoundingClientRect();
      if (r.left < box.left - 1 || r.right > box.right + 1 || r.top < box.top - 1 || r.bottom > box.bottom + 1)
        faults.push(svg.id + ': ' + name(m) + ' is cut at the edge');
      blocks.forEach(function (b) {
        if (hit(r, b.getBoundingClientRect())) faults.push(svg.id + ': ' + name(m) + ' under the ' + b.getAttribute('class'));
      });
      if (m.tagName === 'text') marks.slice(i + 1).forEach(function (o) {
        if (o.tagName === 'text' && hit(r, o.getBoundingClientRect())) faults.push(svg.id + ': ' + name(m) + ' overlaps ' + name(o));
      });
    });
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
"$kvbook" --book book.sqlite flights --json >flights.json
flights=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["flights"]))' flights.json)
recorded=$(python3 -c 'import json,sys; print(sum(not f["by_hand"] for f in json.load(open(sys.argv[1]))["flights"]))' flights.json)
for size in 390 1280; do
    browse --dump-dom --window-size=$size,2400 "file://$work/measured.html" >"dom-$size.txt" ||
        fail "chromium could not dump the DOM at $size px"
    layout=$(sed -n 's|.*<pre id="layout-check">\([^<]*\)</pre>.*|\1|p' "dom-$size.txt")
    case "$layout" in
    "ok "*) ;;
    *) fail "at $size px wide: ${layout:-the layout script did not run}" ;;
    esac
    counts=${layout##* }
    IFS=, read -r tables months sections trends profiles levels <<<"$counts"
    [ "$tables" -ge 2 ] || fail "no logbook and maintenance tables at $size px"
    [ "$months" -ge 1 ] || fail "no monthly chart at $size px"
    [ "$sections" = "$flights" ] || fail "$sections flight sections for $flights flights"
    [ "$trends" -ge 1 ] || fail "no cruise trend"
    [ "$profiles" = "$recorded" ] || fail "$profiles profiles for $recorded recorded flights"
    [ "$levels" -ge 1 ] || fail "no limit drawn"
done
grep -q 'Maintenance' "$page" || fail "no maintenance table"
grep -q 'oil change' "$page" || fail "the maintenance item is missing"
# The currency section on top: each rule's state in words beside its colour.
grep -q 'class="currency"' "$page" || fail "no currency section"
[ "$(grep -c 'class="state \(current\|lapsed\|unknown\)">\(current until\|not current\|cannot tell\)' "$page")" -ge 2 ] ||
    fail "a rule's state is not in words"
grep -q '<dt>Flight time</dt>' "$page" || fail "the flight cards show no day and night"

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
