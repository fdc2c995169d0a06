// SPDX-License-Identifier: GPL-2.0-or-later
// The vehicle logger's demo log: the pilot's car, from home in Basingstoke to Popham airfield
// before the flying and home after it, with status records and the logger's hourly wake-ups while
// it is parked, computed in integer arithmetic so that every platform produces the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "sim/demo_geometry.h"
#include "sim/demo_records.h"
#include "sim/sim.h"

namespace sim {

namespace {

using demo::Lcg;
using demo::PointFields;
using demo::RecordWriter;

// One stretch of road: its course, how long the car drives it, its usual speed, whether the car
// stops at its end (otherwise it slows down for a turn) and its grade in per mille.
struct Leg {
    std::uint16_t course;
    std::uint16_t seconds;
    std::int32_t cruise;
    bool stop;
    std::int32_t grade;
};

// Unit vectors of the courses the roads take, times 1000 (north, east).
struct Heading {
    std::uint16_t course;
    std::int32_t north;
    std::int32_t east;
};
constexpr Heading HEADINGS[] = {{23, 921, 391},   {68, 375, 927},    {113, -391, 921},
                                {158, -927, 375}, {203, -921, -391}, {248, -375, -927},
                                {293, 391, -921}, {338, 927, -375}};

// 1e-7 degree per millimetre, times 1e8: northwards, and eastwards at latitude 51.2.
constexpr std::int64_t NORTH_PER_MM = 8983;
constexpr std::int64_t EAST_PER_MM = 14307;

// Out of town, the A30 south-west, and the lane into the airfield's car park; home the other way.
constexpr Leg TO_THE_AIRFIELD[] = {{203, 80, 40, true, 0},   {293, 120, 50, false, 2},
                                   {248, 150, 60, true, 0},  {203, 90, 50, false, 3},
                                   {248, 330, 95, false, 7}, {203, 120, 70, false, 2},
                                   {248, 60, 40, false, 0},  {158, 40, 20, true, 0}};

struct Drive {
    std::uint32_t start; // UTC seconds
    std::int32_t ambientTenths;
    bool home; // the legs the other way, last first
};

constexpr std::uint32_t INTERVAL = 2; // seconds between two point records
// 2025-06-14 05:20 UTC and 09:05 UTC.
constexpr Drive DRIVES[] = {{1749878400, 120, false}, {1749891900, 185, true}};

// What the car and its logger are at one moment; kept from one drive to the next.
struct Car {
    std::uint32_t time = 0;
    std::int64_t latE7 = 0; // 1e-7 degrees
    std::int64_t lonE7 = 0;
    std::int64_t altitudeMm = 95000;
    std::int32_t speed = 0; // km/h
    std::int32_t climb = 0; // m/s over the last sample
    std::uint16_t course = 203;
    std::int64_t coolantMilli = 12000; // 0.001 C
    std::int64_t oilMilli = 12000;
    std::int64_t fuelMicro = 64000000; // 0.000001 %
    std::int32_t tzTenths = 120;
    std::uint16_t battery = 12600; // mV
};

Leg legOf(const Drive& drive, std::size_t i) {
    if (!drive.home) return TO_THE_AIRFIELD[i];
    Leg leg = TO_THE_AIRFIELD[std::size(TO_THE_AIRFIELD) - 1 - i];
    leg.course = static_cast<std::uint16_t>((leg.course + 180) % 360);
    leg.grade = -leg.grade;
    return leg;
}

std::int32_t gearRpm(std::int32_t speed) {
    if (speed == 0) return 800;
    if (speed < 15) return std::max(1100, speed * 120);
    if (speed < 30) return speed * 68;
    if (speed < 45) return speed * 46;
    if (speed < 60) return speed * 36;
    return speed * 30;
}

void writePoint(const Car& car, Lcg& random, unsigned samples, RecordWriter& writer) {
    const auto altitude = static_cast<std::int16_t>(car.altitudeMm / 1000);
    PointFields p;
    p.time = car.time;
    p.lat = static_cast<float>(static_cast<double>(car.latE7) / 1e7);
    p.lon = static_cast<float>(static_cast<double>(car.lonE7) / 1e7);
    p.speed = static_cast<std::uint8_t>(car.speed);
    p.gpsAltitude = static_cast<std::int16_t>(altitude + random.between(-4, 4));
    p.course = car.course;
    p.satellites = static_cast<std::uint8_t>(samples < 8 ? 5 + samples / 3 : 8 + random.next() % 4);
    const std::int32_t load = car.climb > 0 ? 12 : 10;
    p.rpm = static_cast<std::uint16_t>(gearRpm(car.speed) * load / 10 + random.between(-20, 20));
    p.t1 = static_cast<std::int16_t>(car.coolantMilli / 1000);
    p.t2 = static_cast<std::int16_t>(car.oilMilli / 1000);
    p.outside = static_cast<std::int8_t>(car.tzTenths / 10);
    p.fuel = static_cast<std::uint8_t>(car.fuelMicro / 1000000);
    p.altitude = altitude;
    p.vario = static_cast<std::int16_t>(car.climb);
    writer.point(p, car.battery);
}

const Heading& headingOf(std::uint16_t course) {
    return *std::find_if(std::begin(HEADINGS), std::end(HEADINGS),
                         [course](const Heading& h) { return h.course == course; });
}

// Moves the car one sample along `leg`, `elapsed` seconds after the leg began.
void drive(Car& car, const Leg& leg, std::uint32_t elapsed, Lcg& random) {
    // Seconds of the leg left after this sample: a car that stops at its end is at rest there.
    const auto remaining = static_cast<std::int32_t>(
        leg.seconds - std::min<std::uint32_t>(elapsed + INTERVAL, leg.seconds));
    const std::int32_t brakeTarget = (leg.stop ? 0 : 15) + remaining * 3;
    const std::int32_t target = std::min(leg.cruise + random.between(-3, 3), brakeTarget);
    const std::int32_t step = static_cast<std::int32_t>(INTERVAL) * 3;
    const std::int32_t previous = car.speed;
    car.speed = std::max(std::clamp(target, previous - step - 2, previous + step), 0);
    const std::int64_t mm = (previous + car.speed) * std::int64_t{INTERVAL} * 10000 / 72;
    const Heading& heading = headingOf(leg.course);
    car.course = leg.course;
    car.latE7 += mm * heading.north * NORTH_PER_MM / 100000000;
    car.lonE7 += mm * heading.east * EAST_PER_MM / 100000000;
    const std::int64_t rise = mm * leg.grade / 1000;
    car.altitudeMm += rise;
    car.climb = static_cast<std::int32_t>(rise / 1000 / INTERVAL);
    car.fuelMicro -= mm * (30 + std::max(leg.grade, 0) / 4) / 100 + 20 * INTERVAL;
}

// The engine warms toward its working temperatures while it runs and cools while it rests.
void warm(Car& car, std::uint32_t seconds, bool running, std::int32_t ambientTenths) {
    const std::int64_t ambient = ambientTenths * 100;
    const std::int64_t coolant = running ? 90000 : ambient;
    const std::int64_t oil = running ? 96000 : ambient;
    const std::int64_t pace = running ? 1 : 6;
    for (std::uint32_t s = 0; s < seconds; ++s) {
        car.coolantMilli += (coolant - car.coolantMilli) / (420 * pace);
        car.oilMilli += (oil - car.oilMilli) / (900 * pace);
    }
}

class CarLog {
  public:
    explicit CarLog(std::vector<std::uint8_t>& log) : writer_(log) {}
    void run(Car& car, const Drive& trip, std::vector<DemoRecording>& drives);
    // While parked the logger wakes every hour to note the battery.
    void park(Car& car, std::uint32_t until, std::int32_t ambientTenths);

  private:
    void sample(Car& car, const Drive& trip);

    RecordWriter writer_;
    Lcg random_{20250614};
    unsigned samples_ = 0;
};

void CarLog::sample(Car& car, const Drive& trip) {
    car.tzTenths = trip.ambientTenths + static_cast<std::int32_t>((car.time - trip.start) / 120);
    warm(car, INTERVAL, true, trip.ambientTenths);
    writePoint(car, random_, samples_++, writer_);
    car.time += INTERVAL;
}

void CarLog::run(Car& car, const Drive& trip, std::vector<DemoRecording>& drives) {
    car.time = trip.start;
    samples_ = 0;
    writer_.status(car.time - 5, demo::EVENT_POWER_ON, car.battery);
    for (std::size_t i = 0; i < std::size(TO_THE_AIRFIELD); ++i) {
        const Leg leg = legOf(trip, i);
        for (std::uint32_t elapsed = 0; elapsed < leg.seconds; elapsed += INTERVAL) {
            drive(car, leg, elapsed, random_);
            sample(car, trip);
        }
        car.climb = 0;
        if (leg.stop) car.speed = 0;
        const auto waited = static_cast<std::uint32_t>(leg.stop ? random_.between(15, 45) : 0);
        for (std::uint32_t s = 0; s < waited; s += INTERVAL) {
            car.fuelMicro -= 20 * INTERVAL;
            sample(car, trip);
        }
    }
    drives.push_back({trip.start, car.time - INTERVAL});
    writer_.status(car.time + 4, demo::EVENT_POWER_OFF, car.battery);
}

void CarLog::park(Car& car, std::uint32_t until, std::int32_t ambientTenths) {
    for (std::uint32_t at = car.time + 3600; at + 600 < until; at += 3600) {
        car.battery = static_cast<std::uint16_t>(car.battery - 15);
        writer_.status(at, demo::EVENT_STATUS, car.battery);
    }
    warm(car, until - car.time, false, ambientTenths);
    car.battery = 12600;
}

struct Drives {
    std::vector<std::uint8_t> log = std::vector<std::uint8_t>(LOG_SIZE, 0xFF);
    std::vector<DemoRecording> drives;
    std::int64_t parkedLatE7 = 0; // where the first drive ended
    std::int64_t parkedLonE7 = 0;
};

// The morning's drives from home at (`latE7`, `lonE7`), in 1e-7 degrees.
Drives driveFrom(std::int64_t latE7, std::int64_t lonE7) {
    Drives out;
    CarLog writer(out.log);
    Car car;
    car.latE7 = latE7;
    car.lonE7 = lonE7;
    for (std::size_t i = 0; i < std::size(DRIVES); ++i) {
        if (i > 0) writer.park(car, DRIVES[i].start, DRIVES[i].ambientTenths);
        writer.run(car, DRIVES[i], out.drives);
        if (i == 0) {
            out.parkedLatE7 = car.latE7;
            out.parkedLonE7 = car.lonE7;
        }
    }
    return out;
}

const Drives& drives() {
    static const Drives built = [] {
        // The first drive from 0, 0 ends as far from 0, 0 as home lies from the car park, beside
        // the airfield's clubhouse.
        const Drives trial = driveFrom(0, 0);
        const demo::LatLon carPark = demo::toLatLon({-90, 140});
        return driveFrom(std::llround(carPark.lat * 1e7) - trial.parkedLatE7,
                         std::llround(carPark.lon * 1e7) - trial.parkedLonE7);
    }();
    return built;
}

} // namespace

std::vector<std::uint8_t> demoVehicleLog() {
    return drives().log;
}

const std::vector<DemoRecording>& demoDrives() {
    return drives().drives;
}

} // namespace sim
