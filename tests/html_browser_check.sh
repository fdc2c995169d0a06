#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Renders sample trip reports in headless chromium and checks them: the screenshot is not blank
# (the map's and the charts' colours are there), the DOM holds one map and five profiles in every
# trip's section, no two axis labels of a profile overlap on a phone (390 px wide), a table too
# wide for the page shows that it scrolls, and tidy finds no error. Exits 77 (skipped) when chromium is not installed, 1 in CI.
# The page "kvtrips" is kvtrips' own report of the demo log, written from a raw.dat.
# Usage: html_browser_check.sh SAMPLE_PAGES_PROGRAM WORK_FOLDER KVTRIPS
set -euo pipefail
generator=$1
work=$2
kvtrips=$3

# Outside CI a missing tool skips the check; in CI (CI=true) it fails it.
# shellcheck source=tests/browser_support.sh
. "$(dirname "$0")/browser_support.sh"

rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
    echo "FAIL $kind: $*"
    failures=$((failures + 1))
}

# Pixels of the screenshot within 8 % of a colour.
pixels_of() {
    convert "$1" -alpha off -fuzz 8% -fill black +opaque "$2" -fill white -opaque "$2" \
        -format '%[fx:round(mean*w*h)]' info:
}

# Run in the page after layout: every two axis labels of a profile that are shown must not
# overlap, and a trip table wider than the page must show that it scrolls (a sticky first column
# and a shadow at its right edge). Writes "ok" or the faults into <pre id="layout-check">.
layout_script=$(tr -d '\n' <<'JS'
(function () {
  var faults = [];
  function shown(e) { var r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; }
  document.querySelectorAll('svg.chart').forEach(function (svg) {
    var labels = Array.prototype.filter.call(svg.querySelectorAll('text.yl, text.xl'), shown);
    for (var i = 0; i < labels.length; i++) {
      for (var j = i + 1; j < labels.length; j++) {
        var a = labels[i].getBoundingClientRect(), b = labels[j].getBoundingClientRect();
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
          faults.push(svg.id + ': "' + labels[i].textContent + '" overlaps "' + labels[j].textContent + '"');
      }
    }
  });
  document.querySelectorAll('.table').forEach(function (wrap) {
    if (wrap.scrollWidth <= wrap.clientWidth) return;
    var first = wrap.querySelector('td');
    if (!first || getComputedStyle(first).position !== 'sticky')
      faults.push('the table scrolls but its first column does not stay');
    if (getComputedStyle(wrap).backgroundImage.indexOf('gradient') < 0)
      faults.push('the table scrolls without a shadow at its edge');
  });
  var pre = document.createElement('pre');
  pre.id = 'layout-check';
  pre.textContent = faults.length ? faults.slice(0, 5).join('; ') : 'ok';
  document.body.appendChild(pre);
})();
JS
)

# kind, number of trips
for sample in kvtrips:2 demo:2 one-point:1 long:1 antimeridian:1; do
    kind=${sample%%:*}
    trips=${sample##*:}
    page="$work/$kind/index.html"
    mkdir -p "$work/$kind"
    if [ "$kind" = kvtrips ]; then
        "$generator" raw.dat "$work/$kind" && TZ=Europe/London "$kvtrips" -q -f gpx,geojson,html \
            -o "$work/$kind" "$work/$kind/raw.dat" || { fail "kvtrips wrote no report"; continue; }
    else
        "$generator" "$kind" "$work/$kind" || { fail "the sample page was not written"; continue; }
    fi
    echo "$kind: $(wc -c <"$page") bytes"

    status=0
    tidy -e -q "$page" >"$work/$kind.tidy" 2>&1 || status=$?
    [ "$status" -lt 2 ] || fail "tidy reports errors: $(head -5 "$work/$kind.tidy")"

    # The page with a script that measures its layout and writes what it found into the DOM.
    measured="$work/$kind/measured.html"
    python3 -c 'import sys; page = open(sys.argv[1], encoding="utf-8").read()
open(sys.argv[2], "w", encoding="utf-8").write(page.replace("</body>", "<script>" + sys.argv[3] + "</script></body>"))' \
        "$page" "$measured" "$layout_script"
    # A phone's width, where the text is largest against the drawings; the screenshot below is
    # taken at a desktop's width.
    browse --dump-dom --window-size=390,2400 "file://$measured" >"$work/$kind.dom" ||
        fail "chromium could not dump the DOM"
    layout=$(sed -n 's|.*<pre id="layout-check">\([^<]*\)</pre>.*|\1|p' "$work/$kind.dom")
    [ "$layout" = "ok" ] || fail "at 390 px wide: ${layout:-the layout script did not run}"
    python3 - "$work/$kind.dom" "$trips" <<'PY' || fail "the DOM lacks maps or profiles"
import sys
from html.parser import HTMLParser

class Sections(HTMLParser):
    def __init__(self):
        super().__init__()
        self.sections = []  # per trip section: [maps, charts, titles]
        self.depth = 0
    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "section" and (attrs.get("id") or "").startswith("trip-"):
            self.sections.append([0, 0, 0])
        if not self.sections:
            return
        if tag == "svg":
            cls = attrs.get("class", "")
            self.sections[-1][0 if cls == "map" else 1] += 1
        if tag == "title":
            self.sections[-1][2] += 1

parser = Sections()
parser.feed(open(sys.argv[1], encoding="utf-8").read())
want = int(sys.argv[2])
ok = len(parser.sections) == want and all(s == [1, 5, 6] for s in parser.sections)
if not ok:
    print("sections (maps, profiles, titles):", parser.sections, "wanted", want)
sys.exit(0 if ok else 1)
PY

    shot="$work/$kind.png"
    browse --screenshot="$shot" --window-size=1100,2400 "file://$page" >/dev/null ||
        fail "chromium could not take a screenshot"
    if [ -s "$shot" ]; then
        colours=$(identify -format '%k' "$shot")
        [ "$colours" -ge 50 ] || fail "the screenshot is blank ($colours colours)"
        # The start marker (green), the speed chart's red and the altitude's blue are drawn.
        for colour in '#1a9850' '#d7301f' '#2f6fd0'; do
            n=$(pixels_of "$shot" "$colour")
            [ "$n" -ge 30 ] || fail "only $n pixels of $colour in the screenshot"
        done
    fi
done

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed; pages, DOMs and screenshots in $work"
    exit 1
fi
echo "all pages rendered; screenshots in $work"
