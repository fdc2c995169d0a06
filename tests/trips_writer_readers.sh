#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the sample trips as KML, CSV, IGC and FIT and has independent readers check them.
# Usage: trips_writer_readers.sh SAMPLES_PROGRAM WORK_FOLDER NPM_FOLDER
# Exit 77 (skipped) when a reader is missing, except under CI=true, where that fails.
set -euo pipefail
samples=$1 work=$2 npm_source=$3
here=$(cd "$(dirname "$0")" && pwd)

missing=()
for tool in xmllint gpsbabel ogrinfo python3 node npm; do
  command -v "$tool" > /dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing readers: ${missing[*]} (scripts/deps.sh installs them)" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

rm -rf "$work/files"
mkdir -p "$work/files" "$work/npm"
"$samples" "$work/files"
python3 "$here/trips_writer_readers.py" "$work/files"

# The npm readers live in the build folder; a changed package.json installs them again.
cp "$npm_source/package.json" "$npm_source/package-lock.json" "$npm_source/check_igc.js" \
   "$npm_source/check_fit.js" "$work/npm/"
if ! cmp -s "$npm_source/package-lock.json" "$work/npm/.installed" 2> /dev/null; then
  (cd "$work/npm" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$npm_source/package-lock.json" "$work/npm/.installed"
fi
node "$work/npm/check_igc.js" "$work/files"
node "$work/npm/check_fit.js" "$work/files"
echo "KML, CSV, IGC and FIT samples read back by xmllint, GPSBabel, GDAL, Python csv, igc-parser" \
     "and fit-file-parser"
