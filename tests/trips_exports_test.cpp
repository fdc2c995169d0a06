// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips' own exports read back by independent readers: GPX against the GPX 1.1 schema (xmllint)
// and through GPSBabel, GeoJSON through RapidJSON's parser; the formats fed every trip in turn; a
// write that fails part way.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "exports/exports.h"
#include "exports/html_sink.h"
#include "records/source.h"
#include "records/split.h"
#include "records/stream.h"
#include "tests/logs_analysis_support.h"
#include "tests/support.h"
#include "tests/trips_support.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

namespace fs = std::filesystem;
using analysistest::Stored;
using testsupport::readFile;

constexpr std::uint32_t T = 1749881400; // 2025-06-14 06:10:00 UTC

Stored at(std::uint32_t time, float lat, float lon) {
    Stored s;
    s.time = time;
    s.lat = std::bit_cast<std::uint32_t>(lat);
    s.lon = std::bit_cast<std::uint32_t>(lon);
    return s;
}

void append(analysistest::Bytes& raw, const Stored& s) {
    const auto r = analysistest::bytesOf(s);
    raw.insert(raw.end(), r.begin(), r.end());
}

// One trip whose coordinates test the number texts: tiny values that a shortest form would write
// with an exponent, negative zero, the 180th meridian, a latitude that is not a number (left out)
// and a course of 400 degrees (no course then). Then a one-point trip.
const std::vector<std::pair<float, float>> kPositions = {
    {1e-05F, -1e-07F}, {-0.0F, 179.99998F}, {47.123455F, 180.0F}, {-89.99999F, -179.9F}};

analysistest::Bytes exportLog() {
    analysistest::Bytes raw(0);
    raw.reserve(64 * 32);
    std::uint32_t time = T;
    for (const auto& [lat, lon] : kPositions) {
        Stored s = at(time++, lat, lon);
        s.speed = 36;
        s.course = 200;
        s.altitude = 0xFFF6; // -10 m
        s.tz = 0xF6;
        append(raw, s);
    }
    append(raw, at(time++, std::bit_cast<float>(0x7FC00000U), 11.0F));
    Stored last = at(time, 47.5F, 11.25F);
    last.course = 45;
    append(raw, last);
    append(raw, at(T + 5000, 60.0F, 10.0F));
    return raw;
}

class TripsExports : public ::testing::Test {
  protected:
    TripsExports() { testsupport::writeBytes("raw.dat", exportLog()); }
    testsupport::TempDir dir;
    testsupport::ScopedTimeZone zone{"UTC0"};
};

#ifndef _WIN32
// Runs a command; true when it exits with 0. (The build machine's xmllint and GPSBabel cannot be
// started from a Windows program; the Linux run checks the same documents.)
bool shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

TEST_F(TripsExports, GpxIsValidAndReadsBackAsTheSameFloats) {
    ASSERT_EQ(tripstest::runTrips({"-q"}).status, 0);
    const std::string gpx = readFile("trips/2025-06-14_06-10-00.gpx");
    // lat and lon of every track point, read back with strtof, are the very floats stored.
    std::vector<std::pair<float, float>> read;
    for (std::size_t at = gpx.find("<trkpt lat=\""); at != std::string::npos;
         at = gpx.find("<trkpt lat=\"", at + 1)) {
        const std::size_t latAt = at + 12;
        const std::size_t lonAt = gpx.find("lon=\"", latAt) + 5;
        const std::string lat = gpx.substr(latAt, gpx.find('"', latAt) - latAt);
        const std::string lon = gpx.substr(lonAt, gpx.find('"', lonAt) - lonAt);
        EXPECT_EQ(lat.find_first_of("eE"), std::string::npos) << lat;
        EXPECT_EQ(lon.find_first_of("eE"), std::string::npos) << lon;
        read.emplace_back(std::strtof(lat.c_str(), nullptr), std::strtof(lon.c_str(), nullptr));
    }
    ASSERT_EQ(read.size(), kPositions.size() + 1); // the point without latitude is left out
    for (std::size_t k = 0; k < kPositions.size(); ++k) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read[k].first),
                  std::bit_cast<std::uint32_t>(kPositions[k].first));
        // 180 is written as -180, the same meridian: GPX allows [-180, 180).
        const float lon = kPositions[k].second == 180.0F ? -180.0F : kPositions[k].second;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read[k].second), std::bit_cast<std::uint32_t>(lon));
    }
    EXPECT_NE(gpx.find("creator=\"kvtrips "), std::string::npos);
    EXPECT_NE(gpx.find("<metadata><time>2025-06-14T06:10:00Z</time><bounds minlat=\"-89.99999\""),
              std::string::npos);
    EXPECT_NE(gpx.find("<ele>-10</ele><time>2025-06-14T06:10:00Z</time>"), std::string::npos);
    EXPECT_NE(gpx.find("<gpxtpx:atemp>-10</gpxtpx:atemp><gpxtpx:speed>10.000</gpxtpx:speed>"
                       "</gpxtpx:TrackPointExtension>"),
              std::string::npos); // course 400: none
    EXPECT_NE(gpx.find("<gpxtpx:course>90</gpxtpx:course>"), std::string::npos);

    const fs::path schema = fs::path(KV_TEST_DATA) / "gpx-1.1.xsd";
    if (testsupport::toolMissing("/usr/bin/xmllint")) GTEST_SKIP() << "no xmllint";
    for (const char* file : {"trips/2025-06-14_06-10-00.gpx", "trips/2025-06-14_07-33-20.gpx"}) {
        EXPECT_TRUE(
            shell("xmllint --noout --schema '" + schema.string() + "' " + file + " 2>xmllint.txt"))
            << readFile("xmllint.txt");
    }
    if (testsupport::toolMissing("/usr/bin/gpsbabel")) GTEST_SKIP() << "no gpsbabel";
    ASSERT_TRUE(shell("gpsbabel -t -i gpx -f trips/2025-06-14_06-10-00.gpx -o unicsv -F back.csv"));
    std::istringstream back(readFile("back.csv"));
    std::string line;
    std::getline(back, line);
    EXPECT_TRUE(line.starts_with("No,Latitude,Longitude,Altitude,Temperature,Date,Time")) << line;
    std::size_t rows = 0;
    while (std::getline(back, line)) {
        float lat = 0;
        float lon = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%*d,%f,%f", &lat, &lon), 2) << line;
        ASSERT_LT(rows, read.size());
        EXPECT_NEAR(lat, read[rows].first, 1e-6) << line;
        EXPECT_NEAR(lon, read[rows].second, 1e-6) << line;
        // Altitude and the outside temperature (Garmin's atemp) as GPSBabel reads them.
        if (rows < kPositions.size()) {

            EXPECT_NE(line.find(",-10.0,-10.000,2025/06/14,06:10:0"), std::string::npos) << line;
        }
        ++rows;
    }
    EXPECT_EQ(rows, read.size());
}
#endif

TEST_F(TripsExports, GeoJsonHasLonLatPositionsAndTheirTimes) {
    ASSERT_EQ(tripstest::runTrips({"-q", "-f", "geojson"}).status, 0);
    rapidjson::Document line;
    line.Parse<rapidjson::kParseValidateEncodingFlag>(
        readFile("trips/2025-06-14_06-10-00.geojson").c_str());
    ASSERT_FALSE(line.HasParseError());
    EXPECT_STREQ(line["type"].GetString(), "FeatureCollection");
    ASSERT_EQ(line["features"].Size(), 1U);
    const auto& feature = line["features"][0];
    EXPECT_STREQ(feature["type"].GetString(), "Feature");
    EXPECT_STREQ(feature["geometry"]["type"].GetString(), "LineString");
    const auto& coordinates = feature["geometry"]["coordinates"];
    const auto& properties = feature["properties"];
    ASSERT_EQ(coordinates.Size(), kPositions.size() + 1);
    for (std::size_t k = 0; k < kPositions.size(); ++k) {
        const auto index = static_cast<rapidjson::SizeType>(k);
        EXPECT_EQ(coordinates[index][0].GetFloat(), kPositions[k].second); // longitude first
        EXPECT_EQ(coordinates[index][1].GetFloat(), kPositions[k].first);
        EXPECT_EQ(coordinates[index][2].GetInt(), -10);
    }
    ASSERT_EQ(properties["times"].Size(), coordinates.Size());
    EXPECT_STREQ(properties["times"][0].GetString(), "2025-06-14T06:10:00Z");
    EXPECT_STREQ(properties["times"][4].GetString(), "2025-06-14T06:10:05Z"); // after the gap
    EXPECT_EQ(properties["points"].GetInt(), 6);
    EXPECT_EQ(properties["number"].GetInt(), 1);
    EXPECT_STREQ(properties["start"].GetString(), "2025-06-14T06:10:00+00:00"); // not --utc
    EXPECT_FALSE(properties.HasMember("files"));
    EXPECT_STREQ(properties["sources"][0].GetString(), "raw.dat");

    rapidjson::Document point;
    point.Parse(readFile("trips/2025-06-14_07-33-20.geojson").c_str());
    ASSERT_FALSE(point.HasParseError());
    const auto& geometry = point["features"][0]["geometry"];
    EXPECT_STREQ(geometry["type"].GetString(), "Point");
    EXPECT_EQ(geometry["coordinates"][0].GetFloat(), 10.0F);
    EXPECT_EQ(geometry["coordinates"][1].GetFloat(), 60.0F);
    EXPECT_EQ(point["features"][0]["properties"]["times"].Size(), 1U);
}

std::vector<records::InputFile> inputsNamed(const std::vector<std::string>& paths) {
    std::vector<records::InputFile> inputs(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k)
        inputs[k].path = paths[k];
    return inputs;
}

// A format fed once every trip's files are written: all trips, then each trip with every point
// record in file order.
class RecordingSink : public exports::TripSink {
  public:
    bool begin(const std::vector<records::Trip>& trips, std::FILE*) override {
        for (const records::Trip& trip : trips)
            log << "[" << trip.number << " files " << trip.files.size() << "]";
        return true;
    }
    void beginTrip(const records::Trip& trip) override {
        log << "trip " << trip.number << " " << trip.stem << " files " << trip.files.size();
    }
    void point(std::uint32_t epoch, const records::KVdata&) override { log << " " << epoch - T; }
    void endTrip() override { log << ";"; }
    bool finish(std::FILE*) override {
        log << "end";
        return true;
    }
    std::ostringstream log;
};

TEST_F(TripsExports, CollectingFormatsAreFedEveryTripAndPoint) {
    std::string error;
    records::RecordStream stream(records::POINT_TIME_LAST);
    stream.add(records::openSource("raw.dat", error));
    std::vector<records::Trip> found = records::splitTrips(stream, 600, {"raw.dat"});
    records::filterAndNumber(found, std::nullopt, std::nullopt);
    records::LocalClock clock(true);
    exports::assignStems(found, clock);
    RecordingSink sink;
    fs::create_directory("out");
    const exports::ExportSettings settings{
        "out", {exports::Format::Gpx, exports::Format::GeoJson}, {&sink}, {}};
    EXPECT_TRUE(
        exports::writeExports(found, stream, inputsNamed({"raw.dat"}), settings, clock, stderr));
    EXPECT_EQ(sink.log.str(),
              "[1 files 2][2 files 2]trip 1 2025-06-14_06-10-00 files 2 0 1 2 3 4 5;"
              "trip 2 2025-06-14_07-33-20 files 2 5000;end");
}

// Bytes in memory that the test changes after the first reading, as a file could change.
class ChangingSource : public records::RecordSource {
  public:
    explicit ChangingSource(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer, int&) override {
        const std::size_t from = std::min(bytes_.size(), static_cast<std::size_t>(offset));
        const std::size_t count = std::min(buffer.size(), bytes_.size() - from);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from), count, buffer.begin());
        return count;
    }
    std::string changed() const override { return {}; }

  private:
    std::vector<std::uint8_t>& bytes_;
};

// An input whose records change between the first reading and the exports: its trip is named and
// not written, the others are, and the report draws exactly those, each with its own points.
TEST_F(TripsExports, ATripOfAChangedInputIsNotWritten) {
    analysistest::Bytes a(0);
    analysistest::Bytes b(0);
    for (std::uint32_t k = 0; k < 3; ++k) {
        append(a, at(T + k, 47.0F, 11.0F));            // trip 1
        append(b, at(T + 1000 + k, 48.0F, 12.0F));     // trip 2
        append(a, at(T + 2000 + 2 * k, 49.0F, 13.0F)); // trip 3
    }
    records::RecordStream stream(records::POINT_TIME_LAST);
    stream.add(std::make_unique<ChangingSource>(a));
    stream.add(std::make_unique<ChangingSource>(b));
    std::vector<records::Trip> found = records::splitTrips(stream, 600, {"a.dat", "b.dat"});
    records::filterAndNumber(found, std::nullopt, std::nullopt);
    records::LocalClock clock(true);
    exports::assignStems(found, clock);
    b[32 + 13] = 99; // a speed of trip 2
    fs::create_directory("out");
    exports::HtmlSink report("out", true);
    const exports::ExportSettings settings{"out", {exports::Format::Gpx}, {&report}, {}};
    testsupport::Capture err;
    EXPECT_FALSE(exports::writeExports(found, stream, inputsNamed({"a.dat", "b.dat"}), settings,
                                       clock, err.stream()));
    EXPECT_EQ(err.text(), "kvtrips: cannot read b.dat again: it changed since it was read\n");
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].number, 1U);
    EXPECT_EQ(found[1].number, 3U);
    EXPECT_EQ(tripstest::listing("out"),
              (std::set<std::string>{"2025-06-14_06-10-00.gpx", "2025-06-14_06-43-20.gpx",
                                     "index.html"}));
    const std::string page = readFile("out/index.html");
    EXPECT_EQ(page.find("Trip 2"), std::string::npos);
    // Trip 3's section comes after trip 1's and shows trip 3's times.
    const std::size_t third = page.find("Trip 3");
    ASSERT_NE(third, std::string::npos);
    EXPECT_NE(page.find("06:43:24", third), std::string::npos);
    EXPECT_EQ(page.find("06:10:02", third), std::string::npos);
}

// Formats written side by side from the records held while the trips were split equal each
// format written alone from the records read again: three trips of two inputs that overlap
// (duplicates), one of them filtered out by --since, so that the held records of the trips kept
// are found among those of every trip.
TEST_F(TripsExports, HeldRecordsWriteTheFilesOfEachFormatAlone) {
    analysistest::Bytes first(0);
    analysistest::Bytes second(0);
    for (std::uint32_t k = 0; k < 300; ++k) {
        append(first, at(T + k, 47.0F + static_cast<float>(k) * 1e-4F, 11.0F));
        append(k < 200 ? first : second,
               at(T + 4000 + k, 48.0F, 11.0F + static_cast<float>(k) * 1e-4F));
        if (k >= 150)
            append(second,
                   at(T + 4000 + k - 100, 48.0F, 11.0F + static_cast<float>(k - 100) * 1e-4F));
        append(second, at(T + 9000 + k, 49.0F, 12.0F));
    }
    testsupport::writeBytes("one.dat", first);
    testsupport::writeBytes("two.dat", second);
    const std::vector<std::string> common = {"-q", "--since", "2025-06-14T07:00Z", "one.dat",
                                             "two.dat"};
    auto withArgs = [&](std::vector<std::string> args) {
        args.insert(args.end(), common.begin(), common.end());
        return tripstest::runTrips(args).status;
    };
    ASSERT_EQ(withArgs({"-f", "gpx,geojson,kml,csv", "-o", "together"}), 0);
    const std::set<std::string> written = tripstest::listing("together");
    EXPECT_EQ(written.size(), 8U); // two trips kept, four files each
    for (const char* format : {"gpx", "geojson", "kml", "csv"}) {
        SCOPED_TRACE(format);
        const std::string folder = std::string("alone-") + format;
        ASSERT_EQ(withArgs({"-f", format, "-o", folder}), 0);
        const std::set<std::string> alone = tripstest::listing(folder);
        EXPECT_EQ(alone.size(), 2U);
        for (const std::string& name : alone) {
            ASSERT_EQ(written.count(name), 1U) << name;
            EXPECT_EQ(readFile("together/" + name), readFile(folder + "/" + name)) << name;
        }
    }
}

#ifdef __linux__
// A write that fails part way (the file size limit of the process) leaves neither a truncated file
// under the final name nor a temporary one, and the older file of that name stays as it was;
// whichever place the failed file has among the trip's files, the others are put in place.
TEST_F(TripsExports, AFailedWriteLeavesTheOlderFile) {
    analysistest::Bytes raw(0);
    for (std::uint32_t k = 0; k < 1500; ++k)
        append(raw, at(T + k, 47.0F, 11.0F));
    testsupport::writeBytes("raw.dat", raw);
    for (const char* formats : {"geojson,gpx", "gpx,geojson"}) {
        SCOPED_TRACE(formats);
        fs::remove_all("trips");
        fs::create_directory("trips");
        testsupport::writeFile("trips/2025-06-14_06-10-00.gpx", "older");
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{128 * 1024, 128 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::FILE* err = std::fopen("err.txt", "wb");
            char* argv[] = {const_cast<char*>("kvtrips"), const_cast<char*>("-q"),
                            const_cast<char*>("-f"), const_cast<char*>(formats), nullptr};
            const int status = trips::run(4, argv, stdout, err);
            std::fclose(err);
            _exit(status);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(readFile("err.txt"),
                  "kvtrips: cannot write trips/2025-06-14_06-10-00.gpx: File too large\n");
        EXPECT_EQ(readFile("trips/2025-06-14_06-10-00.gpx"), "older");
        // The GeoJSON of the same trip is below the limit and written.
        EXPECT_EQ(
            tripstest::listing("trips"),
            (std::set<std::string>{"2025-06-14_06-10-00.gpx", "2025-06-14_06-10-00.geojson"}));
    }
}
#endif

} // namespace
