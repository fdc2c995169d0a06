// SPDX-License-Identifier: GPL-2.0-or-later
// Reads every sample IGC file with igc-parser and compares it with the CSV of the same trip, then
// scores it with igc-xc-score. Usage: node check_igc.js FOLDER (holding NAME.igc and NAME.csv).
'use strict';
const fs = require('fs');
const path = require('path');
const IGCParser = require('igc-parser');
const { scoringRules, solver } = require('igc-xc-score');

const folder = process.argv[2];
let failures = 0;
function check(name, condition, message) {
    if (!condition) {
        failures++;
        console.error(`${name}: ${message}`);
    }
}

// The CSV rows as objects; kvtrips' CSV needs no quotes, so a comma always separates.
function readCsv(file) {
    const lines = fs.readFileSync(file, 'utf8').split('\r\n').filter((l) => l !== '');
    const names = lines[0].split(',');
    return lines.slice(1).map((line) => {
        const fields = line.split(',');
        return Object.fromEntries(names.map((n, k) => [n, fields[k]]));
    });
}

const clamp = (v) => Math.min(99999, Math.max(-9999, v));
// The CSV holds the shortest text of the logger's 32-bit float; the file rounds that float.
const near = (a, text) => Math.abs(a - Math.fround(Number(text))) <= 0.5 / 60000 + 1e-9;

for (const igc of fs.readdirSync(folder).filter((f) => f.endsWith('.igc')).sort()) {
    const name = path.basename(igc, '.igc');
    const flight = IGCParser.parse(fs.readFileSync(path.join(folder, igc), 'utf8'), { lenient: false });
    const rows = readCsv(path.join(folder, name + '.csv'));
    const first = rows.findIndex((r) => r.lat !== '');
    const expected = rows.slice(first);
    check(name, flight.fixes.length === expected.length,
        `${flight.fixes.length} fixes, the CSV has ${expected.length} from its first position on`);
    check(name, flight.date === expected[0].time_utc.slice(0, 10), `date ${flight.date}`);
    check(name, flight.loggerId === '4B56021F3A', `logger ID ${flight.loggerId}`);
    check(name, flight.pilot === 'Ana Testpilot' && flight.registration === 'D-EKVP',
        'pilot or registration');
    let last = null;
    const count = Math.min(flight.fixes.length, expected.length);
    for (let k = 0; k < count && failures < 20; k++) {
        const fix = flight.fixes[k];
        const row = expected[k];
        const at = `${name} fix ${k}`;
        const usable = row.lat !== '';
        if (usable) last = row;
        check(at, fix.timestamp === Date.parse(row.time_utc), `time ${fix.time} for ${row.time_utc}`);
        check(at, fix.valid === usable, `validity ${fix.valid}`);
        check(at, near(fix.latitude, last.lat) && near(fix.longitude, last.lon),
            `position ${fix.latitude} ${fix.longitude} for ${last.lat} ${last.lon}`);
        check(at, fix.pressureAltitude === clamp(Number(row.altitude_m)),
            `pressure altitude ${fix.pressureAltitude}`);
        // Without a fix the file holds 00000, which igc-parser reads as no altitude.
        const gps = usable ? clamp(Number(row.gps_altitude_m)) : null;
        check(at, fix.gpsAltitude === gps || (gps === null && fix.gpsAltitude === 0),
            `GNSS altitude ${fix.gpsAltitude}`);
        check(at, Number(fix.extensions.GSP) === Number(row.speed_kmh), `GSP ${fix.extensions.GSP}`);
        check(at, Number(fix.extensions.ENL) === Math.min(999, Math.floor(Number(row.rpm) / 10)),
            `ENL ${fix.extensions.ENL}`);
    }
    check(name, flight.dataRecords.length > 0 &&
        Number(flight.dataRecords[0].extensions.RPM) === Number(expected[0].rpm) &&
        Number(flight.dataRecords[0].extensions.FLE) === Number(expected[0].fuel_pct) &&
        Number(flight.dataRecords[0].extensions.OAT) === Number(expected[0].tout_c),
        'K record of the first fix');
    // One bounded cycle is enough to show that the scorer takes the file; it scores no flight of
    // fewer than 5 fixes.
    if (flight.fixes.length < 5) continue;
    const result = solver(flight, scoringRules.FFVL, { maxcycle: 2000 }).next().value;
    check(name, result && Number.isFinite(result.score), 'igc-xc-score gave no score');
}
if (failures > 0) {
    console.error(`${failures} IGC check(s) failed`);
    process.exit(1);
}
