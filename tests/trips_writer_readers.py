# SPDX-License-Identifier: GPL-2.0-or-later
# Reads kvtrips' sample KML, CSV, IGC and FIT files with xmllint, GPSBabel, GDAL and Python's csv,
# and compares what each reader found with the CSV of the same trip.
import csv
import os
import re
import struct
import subprocess
import sys

HEADER = ["time_utc", "time_local", "lat", "lon", "gps_altitude_m", "altitude_m", "speed_kmh",
          "course_deg", "satellites", "rpm", "t1_c", "t2_c", "tout_c", "fuel_pct", "vario_ms",
          "pressure_raw"]
ENV = dict(os.environ, TZ="UTC", LC_ALL="C")
failures = []


def check(name, condition, message):
    if not condition:
        failures.append(f"{name}: {message}")


def run(*args):
    return subprocess.run(args, env=ENV, check=True, capture_output=True, text=True).stdout


def as_float32(text):
    return struct.unpack("f", struct.pack("f", float(text)))[0]


def read_csv(name, path):
    data = open(path, "rb").read()
    check(name, data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n"),
          "CSV lines do not all end in CR LF")
    check(name, data.isascii(), "CSV is not ASCII")
    with open(path, newline="", encoding="ascii") as f:
        rows = list(csv.reader(f))
    check(name, rows[0] == HEADER, f"CSV header {rows[0]}")
    check(name, all(len(r) == len(HEADER) for r in rows), "CSV rows of other lengths")
    return [dict(zip(HEADER, r)) for r in rows[1:]]


def gpsbabel_track(fmt, path):
    """The track points GPSBabel reads, as (lat, lon, altitude, 'YYYY-MM-DDTHH:MM:SSZ')."""
    lines = run("gpsbabel", "-t", "-i", fmt, "-f", path, "-o", "unicsv", "-F", "-").splitlines()
    points = []
    for line in lines[1:]:
        _, lat, lon, alt, date, time = line.split(",")
        points.append((float(lat), float(lon), float(alt) if alt else None,
                       date.replace("/", "-") + "T" + time + "Z"))
    return points


def check_kml(name, path, usable):
    subprocess.run(["xmllint", "--noout", path], check=True)
    track = gpsbabel_track("kml", path)
    check(name, [p[3] for p in track] == [r["time_utc"] for r in usable],
          f"GPSBabel read {len(track)} KML track points and times, not the CSV's {len(usable)}")
    waypoints = run("gpsbabel", "-i", "kml", "-f", path, "-o", "unicsv", "-F", "-")
    check(name, '"Start"' in waypoints and '"End"' in waypoints, "no Start and End placemarks")
    features = run("ogrinfo", "-ro", "-al", path)
    lines = re.findall(r"LINESTRING Z \(([^)]*)\)", features)
    check(name, len(lines) == 1 and len(lines[0].split(",")) == len(usable),
          "GDAL did not read one track of every usable point")
    check(name, features.count("POINT Z (") == 2, "GDAL did not read the start and end")


def check_csv(name, path, rows):
    info = run("ogrinfo", "-ro", "-al", "-so", "CSV:" + path, "-oo", "X_POSSIBLE_NAMES=lon",
               "-oo", "Y_POSSIBLE_NAMES=lat", "-oo", "AUTODETECT_TYPE=YES")
    check(name, f"Feature Count: {len(rows)}\n" in info, "GDAL counts other CSV rows")
    check(name, "time_utc: DateTime" in info and "lat: Real" in info, "GDAL reads other types")


def check_igc(name, path, rows):
    data = open(path, "rb").read()
    lines = data.split(b"\r\n")
    check(name, data.isascii() and lines[-1] == b"" and b"\n" not in b"".join(lines),
          "IGC is not ASCII lines ended by CR LF")
    check(name, all(len(line) <= 99 for line in lines), "IGC line over 99 characters")
    check(name, not any(line.startswith(b"G") for line in lines), "IGC has a G record")
    first = next(k for k, r in enumerate(rows) if r["lat"])
    expected = rows[first:]
    track = gpsbabel_track("igc", path)
    # GPSBabel makes one track of the pressure altitudes and one of the GNSS altitudes.
    check(name, len(track) == 2 * len(expected), f"GPSBabel read {len(track)} IGC fixes")
    def clamped(text):
        return float(min(99999, max(-9999, int(text))))

    for half, column in ((track[:len(expected)], "altitude_m"),
                         (track[len(expected):], "gps_altitude_m")):
        last = None
        for point, row in zip(half, expected):
            last = row if row["lat"] else last
            tolerance = 0.5 / 60000 + 1e-6
            # Without a fix the GNSS altitude is 00000, which GPSBabel reads as none.
            altitude = clamped(row[column]) if row["lat"] or column == "altitude_m" else None
            if (point[3] != row["time_utc"] or point[2] != altitude
                    or abs(point[0] - as_float32(last["lat"])) > tolerance
                    or abs(point[1] - as_float32(last["lon"])) > tolerance):
                check(name, False, f"GPSBabel IGC fix {point} for {row['time_utc']}")
                break


def unicsv(fmt, path):
    """GPSBabel's unicsv rows of a track, as dictionaries by column name."""
    lines = run("gpsbabel", "-t", "-i", fmt, "-f", path, "-o", "unicsv", "-F", "-").splitlines()
    names = lines[0].split(",")
    return [dict(zip(names, line.split(","))) for line in lines[1:]]


def degrees_apart(a, b):
    return abs((a - b + 180.0) % 360.0 - 180.0)


def check_fit(name, path, rows):
    usable = [r for r in rows if r["lat"]]
    track = unicsv("garmin_fit", path)
    # GPSBabel reads the records with a position, and takes no record without one for a point.
    check(name, len(track) == len(usable),
          f"GPSBabel read {len(track)} FIT points, the CSV has {len(usable)} positions")
    # A semicircle is 8.4e-8 degrees; GPSBabel prints six decimals.
    tolerance = 0.5e-6 + 1e-7
    for point, row in zip(track, usable):
        time = point["Date"].replace("/", "-") + "T" + point["Time"] + "Z"
        altitude = int(row["altitude_m"])
        expected_altitude = "" if altitude < -500 else f"{altitude:.1f}"
        if (time != row["time_utc"]
                or abs(float(point["Latitude"]) - as_float32(row["lat"])) > tolerance
                or degrees_apart(float(point["Longitude"]), as_float32(row["lon"])) > tolerance
                or point["Altitude"] != expected_altitude
                or abs(float(point["Speed"]) - int(row["speed_kmh"]) / 3.6) > 0.006
                or float(point["Temperature"]) != float(row["tout_c"])):
            check(name, False, f"GPSBabel FIT point {point} for CSV row {row}")
            break
    # One byte changed, in the header or in the records: GPSBabel refuses the file by its CRC.
    data = open(path, "rb").read()
    for offset in (2, len(data) // 2):
        changed = bytearray(data)
        changed[offset] ^= 0x01
        changed_path = path + ".changed"
        open(changed_path, "wb").write(changed)
        result = subprocess.run(["gpsbabel", "-i", "garmin_fit", "-f", changed_path, "-o",
                                 "unicsv", "-F", "-"], env=ENV, capture_output=True, text=True)
        os.remove(changed_path)
        check(name, result.returncode != 0 and "CRC" in result.stderr,
              f"GPSBabel took the FIT file with byte {offset} changed: {result.stderr}")


def main(folder):
    names = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".csv"))
    check(folder, len(names) > 0, "no sample files")
    for name in names:
        base = os.path.join(folder, name)
        rows = read_csv(name, base + ".csv")
        usable = [r for r in rows if r["lat"]]
        check_kml(name, base + ".kml", usable)
        check_csv(name, base + ".csv", rows)
        check_igc(name, base + ".igc", rows)
        check_fit(name, base + ".fit", rows)
    for failure in failures[:40]:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
