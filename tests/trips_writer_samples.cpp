// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the sample trips as KML, CSV, IGC and FIT files into a folder, for the readers.
#include <cstdio>
#include <string>

#include "exports/csv.h"
#include "exports/fit.h"
#include "exports/igc.h"
#include "exports/kml.h"
#include "tests/trips_writer_support.h"

// Writes each sample trip in each of the four formats into FOLDER as name.extension, so the eight
// samples give 32 files; a wrong argument count exits with 2, and the first file that cannot be
// opened, written or closed exits with 1, leaving the files made before it in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trips_writer_samples FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The same header details go into every file, whatever its format or sample.
    exports::ExportDetails details;
    details.deviceId = "4B:56:02:1F:3A";
    details.firmware = "3.2";
    details.hardware = "2.8";
    details.pilot = "Ana Testpilot";
    details.gliderType = "Cessna 172";
    details.gliderId = "D-EKVP";
    details.sport = exports::Sport::Flying;
    // Pairs each extension with its writer so that a single loop covers every format.
    const struct {
        const char* extension;
        exports::TripWriter writer;
    } formats[] = {{"kml", exports::writeKml},
                   {"csv", exports::writeCsv},
                   {"igc", exports::writeIgc},
                   {"fit", exports::writeFit}};
    for (const writertest::SampleTrip& sample : writertest::sampleTrips()) {
        for (const auto& format : formats) {
            const std::string path = folder + "/" + sample.name + "." + format.extension;
            std::FILE* out = std::fopen(path.c_str(), "wb");
            if (out == nullptr) {
                std::perror(path.c_str());
                return 1;
            }
            // writeTrip's defaults apply here, so times in the files are in UTC and every point is
            // readable; warnings go to stderr.
            const exports::WriteOutcome outcome =
                writertest::writeTrip(format.writer, sample.fixes, out, stderr, details);
            // fclose is evaluated first, so the file is closed even when the writer failed, and a
            // close that fails counts as not written too.
            if (std::fclose(out) != 0 || outcome != exports::WriteOutcome::Written) {
                std::fprintf(stderr, "%s: not written\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
