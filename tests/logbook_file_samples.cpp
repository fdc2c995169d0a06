// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the sample flights as ForeFlight, MyFlightbook and EASA files and as the printable EASA
// pages into a folder, for the independent readers (Python's csv, Chromium and pdftotext).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "logbook/easa_pages.h"
#include "logbook/logbookfiles.h"
#include "tests/logbook_samples.h"

namespace {

bool save(const std::string& path, const std::string& text) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: logbook_file_samples FOLDER [ROWS_PER_PAGE]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const auto entries = logbooktest::sampleEntries();
    logbook::EasaPagesOptions pages;
    pages.rowsPerPage = argc == 3 ? std::atoi(argv[2]) : 5;
    pages.holder = "Ana Testpilot";
    // A paper logbook's 212:30 and 431 landings carried in.
    pages.broughtForward.singlePilotSe_s = 212 * 3600 + 30 * 60;
    pages.broughtForward.total_s = 212 * 3600 + 30 * 60;
    pages.broughtForward.pic_s = 200 * 3600;
    pages.broughtForward.landingsDay = 431;
    pages.carriedNote = "brought forward: paper logbook to 2025-05-31";
    const bool ok = save(folder + "/foreflight.csv", logbook::foreflightFile(entries)) &&
                    save(folder + "/myflightbook.csv", logbook::myflightbookCsv(entries)) &&
                    save(folder + "/easa.csv", logbook::easaCsv(entries)) &&
                    save(folder + "/easa.html", logbook::easaPagesHtml(entries, pages));
    return ok ? 0 : 1;
}
