#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The logbook files of the sample flights read back by Python's csv, and the EASA pages printed to
# PDF by headless Chromium and read by pdftotext: the page count and every page's totals.
# Usage: logbook_files_check.sh SAMPLES_PROGRAM WORK_FOLDER DATA_FOLDER
# Exit 77 (skipped) when a tool is missing, except under CI=true, where that fails.
set -euo pipefail
samples=$1 work=$2 data=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
if ! command -v pdftotext > /dev/null; then
    [[ ${CI:-} == true ]] && { echo "FAIL: pdftotext is not installed (scripts/deps.sh)"; exit 1; }
    echo "skipped: pdftotext is not installed (scripts/deps.sh installs poppler-utils)"
    exit 77
fi
source "$here/browser_support.sh"

# Five rows a page give three pages; the most rows a page takes must still fit one sheet.
for rows in 5 25; do
    mkdir -p "$work/$rows"
    TZ=Europe/Berlin "$samples" "$work/$rows" "$rows"
    browse --no-pdf-header-footer --print-to-pdf="$work/$rows/easa.pdf" "file://$work/$rows/easa.html"
    pdftotext -layout "$work/$rows/easa.pdf" "$work/$rows/easa.txt"
    # The night flight of 27 June: 80 min, 3 landings, 2 full stops in currency night, 3 in civil.
    python3 "$here/logbook_files_check.py" "$work/$rows" "$data" \
        --flight 2025-06-27,19:40,80,3,2,3 --pdf "$work/$rows/easa.txt" --rows "$rows" \
        --carried se=212:30,total=212:30,pic=200:00,ldg_day=431
done
