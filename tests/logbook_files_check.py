#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Reads the logbook files back with Python's csv and checks them against the header fixtures and
against each other; with --pdf, checks the printed EASA pages' page count and every totals row
against sums computed here from the EASA CSV.

Usage: logbook_files_check.py FOLDER DATA [--flight DATE,OUT,MINUTES,LANDINGS,FS_CURRENCY_NIGHT,
       LANDINGS_CIVIL_NIGHT] [--pdf TEXT_FILE --rows N --carried NAME=VALUE,...]
FOLDER holds foreflight.csv, myflightbook.csv and easa.csv; DATA the fixtures."""
import argparse
import csv
import math
import re
import sys

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def rows_of(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def fixture_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return [row for row in csv.reader(f)]


def minutes(hmm):
    """'1:05' -> 65; '' -> 0."""
    if not hmm:
        return 0
    hours, mins = hmm.split(":")
    return int(hours) * 60 + int(mins)


def decimal_minutes(text):
    return float(text) * 60 if text else 0.0


def read_foreflight(path, fixture):
    rows = rows_of(path)
    first, aircraft_header, flight_header = fixture_rows(fixture)
    check(rows[0] == first, f"ForeFlight's first row is {rows[0]}")
    check(rows[1] == [], "ForeFlight's second row is not blank")
    check(rows[2] == ["Aircraft Table"], f"ForeFlight's aircraft title is {rows[2]}")
    check(len(rows[3]) == len(aircraft_header), "ForeFlight's aircraft types row")
    check(rows[4] == aircraft_header, f"ForeFlight's aircraft header is {rows[4]}")
    at = 5
    aircraft = []
    while rows[at] != []:
        check(len(rows[at]) == len(aircraft_header), f"aircraft row {rows[at]}")
        aircraft.append(dict(zip(aircraft_header, rows[at])))
        at += 1
    check(rows[at + 1] == ["Flights Table"], f"ForeFlight's flights title is {rows[at + 1]}")
    types = rows[at + 2]
    check(len(types) == len(flight_header) and types[0] == "Date", "ForeFlight's types row")
    check(rows[at + 3] == flight_header, f"ForeFlight's flights header is {rows[at + 3]}")
    flights = []
    for row in rows[at + 4:]:
        check(len(row) == len(flight_header), f"flight row of {len(row)} fields")
        flights.append(dict(zip(flight_header, row)))
    return aircraft, flights


def read_single_header(path, fixture, name):
    rows = rows_of(path)
    header = fixture_rows(fixture)[0]
    check(rows[0] == header, f"{name}'s header is {rows[0]}")
    for row in rows[1:]:
        check(len(row) == len(header), f"{name} row of {len(row)} fields")
    return [dict(zip(header, row)) for row in rows[1:]]


def cross_check(ff, mfb, easa):
    check(len(ff) == len(mfb) == len(easa) and ff, "the files hold different numbers of flights")
    for f, m, e in zip(ff, mfb, easa):
        what = f"flight {f['Date']} {f['TimeOff']}"
        check(f["Date"] == e["Date"], f"{what}: dates {f['Date']} and {e['Date']}")
        check((f["TimeOut"] or f["TimeOff"]) == e["Departure Time"], f"{what}: departure")
        check((f["TimeIn"] or f["TimeOn"]) == e["Arrival Time"], f"{what}: arrival")
        check(m["Flight Start"].endswith(" " + f["TimeOff"]), f"{what}: take-off in MyFlightbook")
        check(m["Flight End"].endswith(" " + f["TimeOn"]), f"{what}: landing in MyFlightbook")
        check(m["Total Flight Time"] == f["TotalTime"], f"{what}: decimal flight times differ")
        check(abs(decimal_minutes(f["TotalTime"]) - minutes(e["Total Time of Flight"])) <= 0.6,
              f"{what}: flight time {f['TotalTime']} h and {e['Total Time of Flight']}")
        check(abs(decimal_minutes(f["Night"]) - minutes(e["Night Time"])) <= 0.6,
              f"{what}: night time")
        all_landings = int(f["AllLandings"])
        check(int(m["Landings"]) == all_landings, f"{what}: landings in MyFlightbook")
        easa_landings = int(e["Landings Day"] or 0) + int(e["Landings Night"] or 0)
        check(easa_landings == all_landings, f"{what}: landings in the EASA file")
        check(m["FS Night Landings"] == f["NightLandingsFullStop"], f"{what}: night full stops")
        check(m["FS Day Landings"] == f["DayLandingsFullStop"], f"{what}: day full stops")
        check(f["From"] == e["Departure Place"] and f["To"] == e["Arrival Place"],
              f"{what}: places")
        check(m["Route"] == " ".join(x for x in (f["From"], f["To"]) if x), f"{what}: route")
        check(f["PilotComments"] == m["Comments"] == e["Remarks and Endorsements"],
              f"{what}: remarks")
        check(f["AircraftID"] == m["Tail Number"] == e["Aircraft Registration"],
              f"{what}: aircraft")


def find_flight(ff, mfb, easa, wanted):
    date, out, total, landings, fs_night, civil_night = wanted.split(",")
    found = [k for k, f in enumerate(ff) if f["Date"] == date and f["TimeOut"] == out]
    check(len(found) == 1, f"ForeFlight holds {len(found)} flights at {date} {out}")
    if len(found) != 1:
        return
    f, m, e = ff[found[0]], mfb[found[0]], easa[found[0]]
    check(e["Date"] == date and e["Departure Time"] == out, "the EASA file's flight")
    check(minutes(e["Total Time of Flight"]) == int(total), "the EASA file's flight time")
    check(abs(decimal_minutes(f["TotalTime"]) - int(total)) <= 0.6, "ForeFlight's flight time")
    check(abs(decimal_minutes(m["Total Flight Time"]) - int(total)) <= 0.6,
          "MyFlightbook's flight time")
    check(f["AllLandings"] == m["Landings"] == landings, "the flight's landings")
    check(f["NightLandingsFullStop"] == m["FS Night Landings"] == fs_night,
          "the flight's full stops in currency night")
    check(int(e["Landings Night"] or 0) == int(civil_night), "the flight's landings in civil night")


FIGURES = ["Single-Pilot Time SE", "Single-Pilot Time ME", "Multi-Pilot Time",
           "Total Time of Flight", "Landings Day", "Landings Night", "Night Time", "IFR Time",
           "PIC Time", "Co-Pilot Time", "Dual Time", "Instructor Time", "FSTD Total Time"]
COUNTS = {"Landings Day", "Landings Night"}


def sums(rows):
    return [sum(int(r[n] or 0) if n in COUNTS else minutes(r[n]) for r in rows) for n in FIGURES]


def shown(values):
    return [str(v) if n in COUNTS else f"{v // 60}:{v % 60:02d}" for n, v in zip(FIGURES, values)]


def check_pages(text_path, easa, rows_per_page, carried_text):
    carried = [0] * len(FIGURES)
    short = {"se": 0, "me": 1, "total": 3, "ldg_day": 4, "ldg_night": 5, "night": 6, "pic": 8,
             "dual": 10}
    for item in filter(None, carried_text.split(",")):
        name, value = item.split("=")
        index = short[name]
        carried[index] = int(value) if FIGURES[index] in COUNTS else minutes(value)
    with open(text_path, encoding="utf-8") as f:
        pages = f.read().split("\f")
    if pages and not pages[-1].strip():
        pages.pop()
    expected_pages = max(1, math.ceil(len(easa) / rows_per_page))
    check(len(pages) == expected_pages, f"{len(pages)} printed pages, not {expected_pages}")
    previous = carried
    for number, page in enumerate(pages):
        chunk = easa[number * rows_per_page:(number + 1) * rows_per_page]
        this = sums(chunk)
        running = [a + b for a, b in zip(previous, this)]
        for label, values in (("Total this page", this), ("Total from previous pages", previous),
                              ("Total time", running)):
            lines = [l for l in page.splitlines()
                     if re.match(r"\s*" + label + r"\s+\d", l)]
            check(len(lines) == 1, f"page {number + 1}: {len(lines)} lines '{label}'")
            if lines:
                got = lines[0].split()[len(label.split()):]
                check(got == shown(values),
                      f"page {number + 1}, {label}: {got}, expected {shown(values)}")
        check(f"Page {number + 1} of {expected_pages}" in page, f"page {number + 1}'s number")
        previous = running


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("data")
    parser.add_argument("--flight")
    parser.add_argument("--pdf")
    parser.add_argument("--rows", type=int, default=14)
    parser.add_argument("--carried", default="")
    args = parser.parse_args()
    _, ff = read_foreflight(f"{args.folder}/foreflight.csv",
                            f"{args.data}/foreflight_header_rows.csv")
    mfb = read_single_header(f"{args.folder}/myflightbook.csv",
                             f"{args.data}/myflightbook_header.csv", "MyFlightbook")
    easa = read_single_header(f"{args.folder}/easa.csv", f"{args.data}/easa_header.csv", "EASA")
    cross_check(ff, mfb, easa)
    if args.flight:
        find_flight(ff, mfb, easa, args.flight)
    if args.pdf:
        check_pages(args.pdf, easa, args.rows, args.carried)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print(f"{len(ff)} flights agree in the ForeFlight, MyFlightbook and EASA files")


if __name__ == "__main__":
    main()
