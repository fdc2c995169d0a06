// SPDX-License-Identifier: GPL-2.0-or-later
// Places for the logbook: OurAirports' table and plain tables read, the nearest place within
// reach found, and positions written as text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "logbook/places.h"

namespace {

using logbook::Place;

std::vector<Place> read(const std::string& text, std::string* error = nullptr) {
    std::istringstream in(text);
    std::string why;
    auto places = logbook::readPlaces(in, why);
    if (error != nullptr) *error = why;
    return places.value_or(std::vector<Place>{});
}

TEST(Places, OurAirportsTakesAirfieldsAndSkipsClosedAndBalloonports) {
    std::ifstream file(KV_TEST_DATA "/ourairports_sample.csv", std::ios::binary);
    std::string error;
    const auto places = logbook::readPlaces(file, error);
    ASSERT_TRUE(places) << error;
    ASSERT_EQ(places->size(), 3U);
    EXPECT_EQ(logbook::placeText((*places)[0]), "Innsbruck Airport (LOWI)");
    EXPECT_EQ(logbook::placeText((*places)[1]), "Klinik \"Nord\" Heliport (XX-0003)");
    EXPECT_DOUBLE_EQ((*places)[2].lat, -34.8222);
    EXPECT_DOUBLE_EQ((*places)[2].lon, -58.5358);
    // The ground level of take-offs and touchdowns, where the file gives it.
    EXPECT_EQ((*places)[0].elevation_ft, 1907);
}

TEST(Places, PlainTablesAndTheirFaults) {
    const auto plain =
        read("name,lat,lon\r\nHome strip,47.1,11.2\r\n\"Lake, north shore\",47.3,11.5\r\n");
    ASSERT_EQ(plain.size(), 2U);
    EXPECT_EQ(logbook::placeText(plain[1]), "Lake, north shore");
    EXPECT_FALSE(plain[1].elevation_ft);
    const auto withLevel = read("name,lat,lon,elevation_ft\nStrip,47.1,11.2,1850\nField,47,11,\n");
    ASSERT_EQ(withLevel.size(), 2U);
    EXPECT_EQ(withLevel[0].elevation_ft, 1850);
    EXPECT_FALSE(withLevel[1].elevation_ft);
    struct Bad {
        const char* text;
        const char* error;
    };
    for (const Bad& bad :
         {Bad{"", "the file is empty"},
          Bad{"city,x,y\nA,1,2\n", "its header is neither OurAirports' nor name,lat,lon"},
          Bad{"name,lat,lon\nA,91,2\n", "line 2 has no valid position"},
          Bad{"name,lat,lon\nA,1\n", "line 2 has too few columns"},
          Bad{"name,lat,lon\nA,north,2\n", "line 2 has no valid position"}}) {
        std::string error;
        std::istringstream in(bad.text);
        EXPECT_FALSE(logbook::readPlaces(in, error)) << bad.text;
        EXPECT_EQ(error, bad.error);
    }
}

TEST(Places, NearestWithinThreeKilometres) {
    const std::vector<Place> places = {{"Innsbruck Airport", "LOWI", 47.260201, 11.3439, 1907},
                                       {"Klinik Heliport", "XX-0003", 47.2750, 11.3900, {}},
                                       {"Date line strip", "", -16.0, 179.999, {}}};
    // 1 km east of the airport: the airport; 2.9 km north of it, but nearer the heliport.
    EXPECT_EQ(logbook::nearestPlace(places, 47.260201, 11.3571)->ident, "LOWI");
    EXPECT_EQ(logbook::nearestPlace(places, 47.2732, 11.3800)->ident, "XX-0003");
    // 3.1 km north of the airport and more than 3 km from the heliport: none.
    EXPECT_EQ(logbook::nearestPlace(places, 47.288, 11.3439), nullptr);
    // Across the antimeridian.
    EXPECT_EQ(logbook::nearestPlace(places, -16.0, -179.999)->name, "Date line strip");
}

TEST(Places, PositionText) {
    EXPECT_EQ(logbook::positionText(47.263, 11.4), "47.2630N 11.4000E");
    EXPECT_EQ(logbook::positionText(-34.82226, -58.53581), "34.8223S 58.5358W");
    EXPECT_EQ(logbook::positionText(0, 0), "0.0000N 0.0000E");
}

} // namespace
