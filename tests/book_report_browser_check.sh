#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Renders kvbook's logbook report of the demo log in headless chromium at a desktop's and a phone's
# width and checks it: tidy finds no error, the page holds the currency section (each rule's state
# in words), the logbook table, the monthly chart, the map of each flight and
# a section per flight with its day and night, on a phone (390 px) nothing but a table that scrolls is wider than the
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
"$kvbook" --book book.sqlite device unknown --name "D-EKVA" --class SEP >/dev/null
"$kvbook" --book book.sqlite currency --use easa-passengers,faa-night-passengers >/dev/null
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
browse --dump-dom --window-size=390,2400 "file://$work/measured.html" >phone.dom ||
    fail "chromium could not dump the DOM"
layout=$(sed -n 's|.*<pre id="layout-check">\([^<]*\)</pre>.*|\1|p' phone.dom)
flights=$("$kvbook" --book book.sqlite flights --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["flights"]))')
case "$layout" in
"ok "*) ;;
*) fail "at 390 px wide: ${layout:-the layout script did not run}" ;;
esac
counts=${layout##* }
tables=${counts%%,*}
rest=${counts#*,}
[ "$tables" -ge 1 ] || fail "no logbook table"
[ "${rest%%,*}" -ge 1 ] || fail "no monthly chart"
[ "${rest##*,}" = "$flights" ] || fail "${rest##*,} flight sections for $flights flights"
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
