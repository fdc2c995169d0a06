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
"$kvbook" --book book.sqlite device unknown --name "D-EKVA" >/dev/null
# Fifteen months of flights entered by hand, for the monthly chart on a phone.
for month in 2024-03 2024-04 2024-05 2024-06 2024-07 2024-08 2024-09 2024-10 2024-11 2024-12 \
    2025-01 2025-02 2025-03 2025-04 2025-05; do
    "$kvbook" --book book.sqlite flight add --date "$month-15" --aircraft D-EKVA --from LOWI \
        --to LOWI --off 10:00 --on 11:30 --landings 3 >/dev/null
done
"$kvbook" --book book.sqlite report -o logbook >/dev/null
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
  document.querySelectorAll('svg.months').forEach(function (svg) {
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
                document.querySelectorAll('div.flight').length];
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
flights=$("$kvbook" --book book.sqlite flights --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["flights"]))')
for size in 390 1280; do
    browse --dump-dom --window-size=$size,2400 "file://$work/measured.html" >"dom-$size.txt" ||
        fail "chromium could not dump the DOM at $size px"
    layout=$(sed -n 's|.*<pre id="layout-check">\([^<]*\)</pre>.*|\1|p' "dom-$size.txt")
    case "$layout" in
    "ok "*) ;;
    *) fail "at $size px wide: ${layout:-the layout script did not run}" ;;
    esac
    counts=${layout##* }
    tables=${counts%%,*}
    rest=${counts#*,}
    [ "$tables" -ge 1 ] || fail "no logbook table at $size px"
    [ "${rest%%,*}" -ge 1 ] || fail "no monthly chart at $size px"
    [ "${rest##*,}" = "$flights" ] || fail "${rest##*,} flight sections for $flights flights"
done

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
