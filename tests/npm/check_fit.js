// SPDX-License-Identifier: GPL-2.0-or-later
// Reads every sample FIT file with fit-file-parser and compares its records with the CSV of the
// same trip, and its file_id, lap, session and activity with what the samples were written with.
// Usage: node check_fit.js FOLDER (holding NAME.fit and NAME.csv).
'use strict';
const fs = require('fs');
const path = require('path');
const FitParser = require('fit-file-parser').default;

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

function parse(file) {
    const parser = new FitParser({ force: false, mode: 'list', speedUnit: 'm/s', lengthUnit: 'm',
        temperatureUnit: 'celsius', elapsedRecordField: false });
    let result = null;
    // The parser calls back before parse() returns.
    parser.parse(fs.readFileSync(file), (error, data) => { result = { error, data }; });
    return result;
}

// Half a semicircle, and the float the CSV's shortest text stands for.
const semicircle = 180 / 2 ** 31;
const near = (degrees, text) => {
    const apart = Math.abs(degrees - Math.fround(Number(text)));
    return Math.min(apart, 360 - apart) <= semicircle / 2 + 1e-9;
};

function checkRecord(at, record, row) {
    check(at, record.timestamp.getTime() === Date.parse(row.time_utc),
        `time ${record.timestamp.toISOString()} for ${row.time_utc}`);
    if (row.lat === '') {
        check(at, record.position_lat === undefined && record.position_long === undefined,
            `a position ${record.position_lat} ${record.position_long} without a fix`);
    } else {
        check(at, near(record.position_lat, row.lat) && near(record.position_long, row.lon),
            `position ${record.position_lat} ${record.position_long} for ${row.lat} ${row.lon}`);
    }
    const altitude = Number(row.altitude_m);
    check(at, record.enhanced_altitude === (altitude < -500 ? undefined : altitude),
        `altitude ${record.enhanced_altitude} for ${altitude}`);
    check(at, record.enhanced_speed === Math.round(Number(row.speed_kmh) * 1000 / 3.6) / 1000,
        `speed ${record.enhanced_speed} for ${row.speed_kmh} km/h`);
    check(at, record.temperature === Number(row.tout_c), `temperature ${record.temperature}`);
}

for (const fit of fs.readdirSync(folder).filter((f) => f.endsWith('.fit')).sort()) {
    const name = path.basename(fit, '.fit');
    const { error, data } = parse(path.join(folder, fit));
    check(name, !error, `fit-file-parser: ${error}`);
    if (error) continue;
    const rows = readCsv(path.join(folder, name + '.csv'));
    check(name, data.records.length === rows.length,
        `${data.records.length} records, the CSV has ${rows.length} rows`);
    const count = Math.min(data.records.length, rows.length);
    for (let k = 0; k < count && failures < 20; k++)
        checkRecord(`${name} record ${k}`, data.records[k], rows[k]);

    const id = data.file_ids[0] || {};
    check(name, data.file_ids.length === 1 && id.type === 'activity' &&
        id.manufacturer === 'development' && id.serial_number === 0x56021F3A,
        `file_id ${JSON.stringify(id)}`);
    const seconds = (Date.parse(rows[rows.length - 1].time_utc) - Date.parse(rows[0].time_utc)) / 1000;
    const first = rows.find((r) => r.lat !== '');
    const last = rows.slice().reverse().find((r) => r.lat !== '');
    check(name, data.laps.length === 1 && data.laps[0].sport === 'flying' &&
        data.laps[0].total_elapsed_time === seconds &&
        near(data.laps[0].start_position_lat, first.lat) &&
        near(data.laps[0].end_position_long, last.lon), `lap ${JSON.stringify(data.laps)}`);
    const session = data.sessions[0] || {};
    check(name, data.sessions.length === 1 && session.sport === 'flying' &&
        session.num_laps === 1 && session.total_timer_time === seconds &&
        session.start_time.getTime() === Date.parse(rows[0].time_utc),
        `session ${JSON.stringify(session)}`);
    check(name, data.activity && data.activity.num_sessions === 1 &&
        data.activity.timestamp.getTime() === Date.parse(rows[rows.length - 1].time_utc),
        `activity ${JSON.stringify(data.activity)}`);
}
if (failures > 0) {
    console.error(`${failures} FIT check(s) failed`);
    process.exit(1);
}
