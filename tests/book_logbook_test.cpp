// SPDX-License-Identifier: GPL-2.0-or-later
// The pilot's side of kvbook: notes kept apart under flight keys through every recompute, flights
// entered by hand, the pilot's facts and the currency rules on the book, the texts refused.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <bit>

#include "platform/platform.h"
#include "tests/book_support.h"

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;

struct Segment {
    int seconds;
    std::uint8_t speed;
    std::uint16_t rpm;
};

// A flight from `start` near Innsbruck at a flat 600 m: run-up, 10 min at 100 km/h, a 60 s roll
// at 5 km/h, the engine off for 40 s.
Bytes circuit(std::uint32_t start) {
    const std::vector<Segment> segments = {
        {60, 0, 2000}, {600, 100, 2400}, {60, 5, 1000}, {40, 0, 0}};
    Bytes out;
    int k = 0;
    for (const Segment& segment : segments)
        for (int s = 0; s < segment.seconds; ++s, ++k) {
            analysistest::Stored r;
            r.time = start + static_cast<std::uint32_t>(k);
            r.lat = std::bit_cast<std::uint32_t>(static_cast<float>(47.2602 + k * 1e-5));
            r.lon = std::bit_cast<std::uint32_t>(11.3439F);
            r.speed = segment.speed;
            r.rpm = static_cast<std::uint16_t>(segment.rpm / 10);
            r.altitude = 600;
            const Record bytes = analysistest::bytesOf(r);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    return out;
}

rapidjson::Document json(const Outcome& outcome) {
    rapidjson::Document document;
    document.Parse(outcome.out.c_str());
    EXPECT_FALSE(document.HasParseError()) << outcome.out << outcome.err;
    return document;
}

constexpr const char* kLogger = "4B:56:02:1F:3A";
const std::string kKey = std::string(kLogger) + "@2025-06-14T06:11:00Z";

TEST(BookNotes, SurviveRecomputesAndAreListedWhenOrphaned) {
    TempDir dir;
    writeBytes("a.dat", circuit(T));
    ASSERT_EQ(runBook({"import", "--device", kLogger, "a.dat"}).status, 0);
    const Outcome wrote = runBook({"flight", kKey, "--pilot", "Anna Berger", "--role", "dual",
                                   "--remarks", "Circuits, crosswind 12 kt", "--passengers", "0"});
    ASSERT_EQ(wrote.status, 0) << wrote.err;
    // The flight it writes to is named before the card of what it wrote.
    EXPECT_EQ(wrote.out.rfind("Writing the note of flight " + kKey, 0), 0U) << wrote.out;
    EXPECT_NE(wrote.out.find("\nFlight " + kKey), std::string::npos) << wrote.out;

    // An overlapping import (the same records and more) and a changed take-off speed move the
    // flight's take-off; the note stays with the flight whose span holds its key.
    writeBytes("b.dat", circuit(T) + circuit(T + 7200));
    ASSERT_EQ(runBook({"import", "--device", kLogger, "b.dat"}).status, 0);
    ASSERT_EQ(runBook({"device", kLogger, "--takeoff-speed", "90"}).status, 0);
    const Outcome listed = runBook({"flights", "--json", "--utc"});
    ASSERT_EQ(listed.status, 0);
    EXPECT_EQ(listed.err, "");
    const auto doc = json(listed);
    ASSERT_EQ(doc["flights"].Size(), 2U);
    EXPECT_STREQ(doc["flights"][0]["pilot"].GetString(), "Anna Berger");
    EXPECT_STREQ(doc["flights"][0]["role"].GetString(), "dual");
    EXPECT_STREQ(doc["flights"][0]["remarks"].GetString(), "Circuits, crosswind 12 kt");
    EXPECT_TRUE(doc["flights"][0]["confirmed"].GetBool());
    EXPECT_FALSE(doc["flights"][1]["confirmed"].GetBool());
    EXPECT_TRUE(doc["flights"][1]["remarks"].IsNull());

    // A take-off speed no record reaches: the run is a ground run, which still holds the note.
    ASSERT_EQ(runBook({"device", kLogger, "--takeoff-speed", "200"}).status, 0);
    EXPECT_NE(runBook({"notes", "--orphaned"}).out.find("Every note"), std::string::npos);
    // The first trip's rows gone (as a removed download leaves them): the note stays, is named
    // once by flights and listed by notes --orphaned.
    execute("book.sqlite", "DELETE FROM flights WHERE start_time < " + std::to_string(T + 3600));
    const Outcome orphaned = runBook({"notes", "--orphaned"});
    EXPECT_NE(orphaned.out.find(kKey), std::string::npos) << orphaned.out;
    EXPECT_NE(orphaned.out.find("Anna Berger"), std::string::npos) << orphaned.out;
    const Outcome again = runBook({"flights"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "kvbook: 1 note belongs to no flight any more (see kvbook notes "
                         "--orphaned)\n");
}

TEST(BookNotes, TextsAreCheckedAndKeysMustNameAFlight) {
    TempDir dir;
    writeBytes("a.dat", circuit(T));
    ASSERT_EQ(runBook({"import", "--device", kLogger, "a.dat"}).status, 0);
    struct Bad {
        std::vector<std::string> args;
        int status;
    };
    for (const Bad& bad :
         {Bad{{"flight", kKey, "--remarks", std::string(1001, 'x')}, 2},
          Bad{{"flight", kKey, "--remarks", "line\nbreak"}, 2},
          Bad{{"flight", kKey, "--role", "captain"}, 2},
          Bad{{"flight", std::string(kLogger) + "@2025-06-15T06:11:00Z", "--remarks", "x"}, 1},
          Bad{{"flight"}, 2}}) {
        const Outcome outcome = runBook(bad.args);
        EXPECT_EQ(outcome.status, bad.status) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    // Exactly 1,000 bytes of UTF-8 are kept as given.
    std::string longest;
    while (longest.size() < 998)
        longest += "\xC3\xA9"; // é
    ASSERT_EQ(runBook({"flight", kKey, "--remarks", longest}).status, 0);
    EXPECT_NE(runBook({"notes"}).out.find(longest), std::string::npos);
    EXPECT_EQ(runBook({"flight", kKey, "--clear", "remarks"}).status, 0);
    EXPECT_NE(runBook({"notes"}).out.find("no note"), std::string::npos);
}

// A note names who last changed what it says: the login name of the user on a book file. Writing
// it again as it was keeps its author.
TEST(BookNotes, NameTheirLastEditor) {
    TempDir dir;
    writeBytes("a.dat", circuit(T));
    ASSERT_EQ(runBook({"import", "--device", kLogger, "a.dat"}).status, 0);
    const std::string me = platform::loginName();
    const auto authorIs = [](const std::string& name) {
        return query("book.sqlite", "SELECT count(*) FROM notes WHERE author = '" + name + "'");
    };
    ASSERT_EQ(runBook({"flight", kKey, "--remarks", "first"}).status, 0);
    EXPECT_EQ(authorIs(me), 1);
    execute("book.sqlite", "UPDATE notes SET author = 'ann'");
    ASSERT_EQ(runBook({"flight", kKey, "--remarks", "first"}).status, 0);
    EXPECT_EQ(authorIs("ann"), 1);
    const Outcome listed = runBook({"notes"});
    EXPECT_EQ(listed.out, "Key                                     Pilot             Role        "
                          "Flying  Passengers  Author            Remarks\n" +
                              kKey +
                              "     -                 -           -       -           ann         "
                              "      first\n");
    ASSERT_EQ(runBook({"flight", kKey, "--pilot", "Anna Berger"}).status, 0);
    EXPECT_EQ(authorIs(me), 1);
    // A note of a book from before notes had authors.
    execute("book.sqlite", "UPDATE notes SET author = NULL");
    EXPECT_NE(runBook({"notes"}).out.find("  -                 first\n"), std::string::npos);
}

// Three circuits a week apart and one flight in another aircraft entered by hand.
TEST(BookCurrency, RulesOnTheBookWithAFlightEnteredByHand) {
    TempDir dir;
    writeBytes("a.dat", circuit(T) + circuit(T + 7 * 86400));
    ASSERT_EQ(runBook({"import", "--device", kLogger, "a.dat"}).status, 0);
    ASSERT_EQ(runBook({"device", kLogger, "--pilot", "Anna", "--class", "SEP"}).status, 0);
    ASSERT_EQ(runBook({"pilot", "Anna", "--medical-expiry", "2026-03-31"}).status, 0);

    const auto easa = [](const char* at) {
        const auto doc = json(runBook({"currency", "--at", at, "--json", "--utc"}));
        for (const auto& rule : doc["rules"].GetArray())
            if (std::string(rule["name"].GetString()) == "easa-passengers")
                return std::string(rule["current"].GetBool() ? rule["current_until"].GetString()
                                                             : rule["missing"][0].GetString());
        return std::string();
    };
    EXPECT_EQ(easa("2025-06-30"), "2 of 3 take-offs in the last 90 days");
    const Outcome added =
        runBook({"flight", "add",    "--date",     "2025-06-25", "--aircraft", "D-EXYZ", "--class",
                 "SEP",    "--from", "LOWI",       "--to",       "LOWI",       "--off",  "10:00",
                 "--on",   "11:00",  "--landings", "3",          "--pilot",    "Anna",   "--utc"});
    ASSERT_EQ(added.status, 0) << added.err;
    // The flight by hand on 25 June is the third most recent landing: current through 23 Sept.
    EXPECT_EQ(easa("2025-06-30"), "2025-09-23");
    EXPECT_EQ(easa("2025-09-23"), "2025-09-23");
    EXPECT_EQ(easa("2025-09-24"), "0 of 3 take-offs in the last 90 days");

    const auto totals = json(runBook({"totals", "--json"}));
    EXPECT_EQ(totals["totals"]["flights"].GetInt(), 3);
    EXPECT_EQ(totals["totals"]["landings"].GetInt(), 5);
    // A paper logbook's totals brought forward join every total that runs from their date on.
    EXPECT_EQ(runBook({"pilot", "Anna", "--brought-forward-hours", "100.5"}).status, 2);
    ASSERT_EQ(runBook({"pilot", "Anna", "--brought-forward-hours", "100.5",
                       "--brought-forward-landings", "250", "--at", "2025-01-01"})
                  .status,
              0);
    const auto forward = json(runBook({"totals", "--json"}));
    EXPECT_EQ(forward["totals"]["landings"].GetInt(), 255);
    EXPECT_EQ(forward["totals"]["flight_time_s"].GetInt(),
              totals["totals"]["flight_time_s"].GetInt() + 361800);
    const auto since = json(runBook({"totals", "--json", "--since", "2025-06-01"}));
    EXPECT_EQ(since["totals"]["landings"].GetInt(), 5);

    // The choice of rules is kept in the book; an unknown rule is a usage error.
    EXPECT_EQ(runBook({"currency", "--use", "easa-passengers,lapl-b"}).status, 2);
    const Outcome chosen = runBook(
        {"currency", "--use", "easa-passengers,faa-night-passengers", "--at", "2025-06-30"});
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_NE(chosen.out.find("Medical valid until 2026-03-31."), std::string::npos);
    EXPECT_NE(chosen.out.find("easa-passengers (SEP): current until 2025-09-23"), std::string::npos)
        << chosen.out;
    EXPECT_NE(chosen.out.find("faa-night-passengers (SEP): NOT current"), std::string::npos);
    EXPECT_EQ(chosen.out.find("lapl-a"), std::string::npos);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM settings WHERE value = "
                                   "'easa-passengers,faa-night-passengers'"),
              1);
    // The report shows the rules in words and colour.
    ASSERT_EQ(runBook({"report", "-o", "out"}).status, 0);
    const std::string page = testsupport::readFile("out/index.html");
    EXPECT_NE(page.find("class=\"currency\""), std::string::npos);
    EXPECT_NE(page.find("faa-night-passengers"), std::string::npos);
}

} // namespace
