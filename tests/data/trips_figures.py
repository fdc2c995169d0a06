#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
# Writes tests/data/trips_figures.dat (a raw.dat of four drives, records that are not point records
# and a cut-short last piece) and tests/data/trips_figures.txt (each trip's figures), computed here
# independently of kvtrips: distances with GeographicLib's Python port (python3-geographiclib).
# Usage: python3 tests/data/trips_figures.py   (run from anywhere; rewrites both files)
import math
import os
import random
import struct

from geographiclib.geodesic import Geodesic

here = os.path.dirname(os.path.abspath(__file__))
random.seed(8)


def f32(x):
    return struct.unpack('>f', struct.pack('>f', x))[0]


def record(p, kind=1):
    return struct.pack('>BIffBhBBHhhbBHhh', kind, p['t'], p['lat'], p['lon'], p['speed'],
                       p['gpsalt'], p['course'] // 2, 9, p['rpm'] // 10, p['t1'], p['t2'],
                       p['tz'], p['fuel'], 1013, p['alt'], p['vario'])


def drive(start, n, lat, lon, alt, step=1):
    points = []
    t = start
    for k in range(n):
        points.append({'t': t, 'lat': f32(lat), 'lon': f32(lon), 'speed': random.choice([0, 1, 2, 3, 40, 90, 130]),
                       'gpsalt': alt + 2, 'course': random.randrange(0, 256) * 2,
                       'rpm': random.randrange(0, 6000, 10), 't1': random.randrange(-20, 100),
                       't2': random.randrange(-20, 100), 'tz': random.randrange(-30, 40),
                       'fuel': 80 - k // 10, 'alt': alt, 'vario': random.randrange(-5, 6)})
        t += step if k % 7 else 0  # equal times stay in one trip
        lat += random.uniform(-0.0004, 0.0004)
        lon += random.uniform(-0.0004, 0.0004)
        if lon > 180:
            lon -= 360
        if lon < -180:
            lon += 360
        alt += random.choice([-7, -4, -1, 0, 2, 4, 6, 11])
    return points


def usable(p):
    return (not math.isnan(p['lat']) and abs(p['lat']) <= 90 and abs(p['lon']) <= 180
            and -1000 <= p['gpsalt'] <= 15000)


def figures(points):
    usable_points = [p for p in points if usable(p)]
    distance = 0.0
    for a, b in zip(usable_points, usable_points[1:]):
        distance += Geodesic.WGS84.Inverse(a['lat'], a['lon'], b['lat'], b['lon'])['s12']
    # An interval counts as moving when the logger was recording through it (at most 60 s) and
    # the record that ends it is at 2 km/h or more.
    moving = sum(b['t'] - a['t'] for a, b in zip(points, points[1:]) if b['t'] - a['t'] <= 60 and b['speed'] >= 2)
    climb = descent = 0
    ref = usable_points[0]['alt']
    for p in usable_points[1:]:
        a = p['alt']
        if a - ref >= 5:
            climb += a - ref
            ref = a
        elif ref - a >= 5:
            descent += ref - a
            ref = a
    duration = points[-1]['t'] - points[0]['t']
    return [('start_epoch', points[0]['t']), ('end_epoch', points[-1]['t']), ('duration_s', duration),
            ('points', len(points)), ('positions', len(usable_points)), ('distance_m', '%.6f' % distance),
            ('moving_time_s', moving), ('max_speed_kmh', max(p['speed'] for p in points)),
            ('avg_speed_kmh', '%.9f' % (distance / duration * 3.6 if duration else 0)),
            ('min_altitude_m', min(p['alt'] for p in usable_points)),
            ('max_altitude_m', max(p['alt'] for p in usable_points)), ('climb_m', climb), ('descent_m', descent),
            ('max_rpm', max(p['rpm'] for p in points)), ('fuel_start_pct', points[0]['fuel']),
            ('fuel_end_pct', points[-1]['fuel']), ('min_tout_c', min(p['tz'] for p in points)),
            ('max_tout_c', max(p['tz'] for p in points)),
            ('min_lat', repr(min(p['lat'] for p in usable_points))), ('min_lon', repr(min(p['lon'] for p in usable_points))),
            ('max_lat', repr(max(p['lat'] for p in usable_points))), ('max_lon', repr(max(p['lon'] for p in usable_points)))]


T = 1749881400  # 2025-06-14 06:10:00 UTC
# 1: a drive of 300 points with a jump of several kilometres (measured as a long geodesic), a
#    point whose latitude is not a number, impossible GPS altitudes and stops without records;
#    2: time goes back 30 s (another place, as after a wrap of the memory): read in time order,
#    its first 30 points interleave with the drive's last ones in one trip; 3: more than 600 s
#    later, across the date line; 4: one point.
trip1 = drive(T, 300, 47.26, 11.39, 600)
for p in trip1[150:]:
    p['lat'] = f32(p['lat'] + 0.05)
    p['lon'] = f32(p['lon'] - 0.03)
trip1[200]['lat'] = float('nan')
# GPS altitudes no vehicle reaches: unusable positions, at the trip's highest and lowest heights.
trip1[120].update(gpsalt=15001, alt=3000)
trip1[240].update(gpsalt=-1001, alt=-500)
trip1[250]['gpsalt'] = 15000  # the bounds themselves are usable
trip1[251]['gpsalt'] = -1000
# Parked with the logger off: 61 s and almost 10 min between two records (both at speed), and
# 60 s that still count as moving.
for p in trip1[60:]:
    p['t'] += 61 - 1
for p in trip1[90:]:
    p['t'] += 599 - 1
for p in trip1[100:]:
    p['t'] += 60 - 1
for k in (60, 90, 100):
    trip1[k]['speed'] = 40
trip2 = drive(trip1[-1]['t'] - 30, 40, 47.5, 11.1, 900)
trip3 = drive(trip2[-1]['t'] + 601, 60, -16.5, 179.9995, 10)
trip4 = drive(trip3[-1]['t'] + 5000, 1, 60.0, -0.5, -12)

raw = b''
for k, p in enumerate(trip1):
    raw += record(p)
    if k == 10:
        raw += b'\xff' * 32                  # erased memory
    if k == 20:
        raw += record(dict(p, t=p['t'] + 5000), kind=2)  # not a point record
for p in trip2 + trip3 + trip4:
    raw += record(p)
raw += b'\x01\x68\x4d\x0b\x38\x00\x00'  # a piece shorter than a record

with open(os.path.join(here, 'trips_figures.dat'), 'wb') as out:
    out.write(raw)
with open(os.path.join(here, 'trips_figures.txt'), 'w') as out:
    out.write('# written by trips_figures.py: one block per trip, "name value" lines\n')
    # The point records in time order (equal times in file order), a new trip after each gap of
    # more than 600 s.
    ordered = sorted(trip1 + trip2 + trip3 + trip4, key=lambda p: p['t'])
    trips = [[ordered[0]]]
    for p in ordered[1:]:
        if p['t'] > trips[-1][-1]['t'] + 600:
            trips.append([])
        trips[-1].append(p)
    for trip in trips:
        out.write('trip\n')
        for name, value in figures(trip):
            out.write('%s %s\n' % (name, value))
