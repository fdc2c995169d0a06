#!/usr/bin/perl
# SPDX-License-Identifier: GPL-2.0-or-later
# Writes COUNT distinct full logs (1 MiB, 32768 point records each) for the kvbook benchmark:
# log n is recorded n days after the first, as nine one-hour trips (3600 records a second apart)
# with 20 minutes between them and a short tenth; each log also takes another route.
# Usage: book_rawdat.pl FOLDER COUNT   (writes FOLDER/log001.dat ... and FOLDER/trips.txt: the
# first epoch of every trip of every log, one "log trip epoch" line each)
use strict;
use warnings;

my ($folder, $count) = @ARGV;
die "usage: $0 FOLDER COUNT\n" unless defined $count && $count =~ /^\d+$/ && $count > 0;

my $start = 1614936030;    # 2021-03-05 09:20:30 UTC
open(my $list, '>', "$folder/trips.txt") or die "$folder/trips.txt: $!\n";
for my $n (1 .. $count) {
    my $file = sprintf('%s/log%03d.dat', $folder, $n);
    open(my $raw, '>:raw', $file) or die "$file: $!\n";
    my $block = '';
    my $time = $start + 86400 * ($n - 1);
    my $shift = 0.01 * $n;
    for my $i (0 .. 32767) {
        my $inTrip = $i % 3600;
        if ($inTrip == 0) {
            $time += 1200 if $i > 0;
            printf $list "%d %d %d\n", $n, int($i / 3600) + 1, $time;
        }
        my $lat = 50.0 + $shift + 0.00001 * $i + 0.001 * sin($i / 500);
        my $lon = 19.9 + $shift + 0.000013 * $i + 0.001 * cos($i / 700);
        my $speed = 20 + ($i * 7) % 90;
        my $alt = 200 + int(60 * sin($i / 900));
        # type, time, lat, lon, speed, GPS altitude, course/2, satellites, RPM/10, T1, T2, Tz,
        # fuel, pressure, altitude, vario: big-endian as the logger stores them
        $block .= pack('C N f> f> C s> C C n s> s> c C n s> s>',
            1, $time, $lat, $lon, $speed, $alt + 3, ($i / 40) % 180, 9, 150 + $i % 300,
            21 + $i % 7, -3 + $i % 5, -10 + $i % 20, 80 - int($i / 1000), 1013, $alt,
            ($i % 11) - 5);
        $time += 1;
    }
    print $raw $block;
    close($raw) or die "$file: $!\n";
}
close($list) or die "$folder/trips.txt: $!\n";
