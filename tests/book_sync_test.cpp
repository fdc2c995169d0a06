// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook sync against the emulated logger: the download and its card in the book, records once,
// the adoption of "unknown" records, faults that add nothing, --keep as kvlogs' raw.dat, and the
// progress shown on the error stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>

#include "book/progress.h"
#include "logs/run.h"
#include "sim/sim.h"
#include "tests/book_support.h"

#ifdef __linux__
#include <sys/wait.h>
#endif

namespace {

using namespace booktest;
using testsupport::Capture;
using testsupport::TempDir;
namespace fs = std::filesystem;

constexpr const char* kId = "4B:56:02:1F:3A";

// A logger with a known card whose log holds the first `count` points of the trip at T.
sim::Scenario logger(int count = 1000) {
    sim::Scenario s;
    s.mac = {0x4B, 0x56, 0x02, 0x1F, 0x3A};
    s.battery = 3987;
    s.hw = {2, 8};
    s.sw = {1, 14};
    s.globalTime = 512733;
    s.log = points(0, count - 1);
    return s;
}

// Exchange number of the request for (page, part) on a healthy run: exchange 1 is the query.
std::uint32_t exchangeOf(unsigned page, unsigned part) {
    return 2 + (page - 256) * 128 + part;
}

Outcome sync(const sim::Scenario& scenario, std::vector<std::string> args = {}) {
    sim::reset(scenario);
    args.insert(args.begin(), "sync");
    return runBook(args);
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(KvbookSync, AddsOneDownloadWithTheCardAndItsRecordsOnce) {
    TempDir dir;
    const Outcome first = sync(logger());
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("Korvane+ found \r\n\tID : 4B:56:02:1F:3A \r\n\tBattery : 3987 mV\r\n"
                             "\tHW: 2.8 \r\n\tSW: 1.14 \r\n\tTotal time : 512733 sec = 142 h"),
              std::string::npos)
        << first.out;
    EXPECT_TRUE(first.out.ends_with("Download 1: logger 4B:56:02:1F:3A, 1000 records, 1000 new\n"))
        << first.out;
    // Not a terminal: one plain line per tenth, and no "\r".
    EXPECT_EQ(countOf(first.err, "Downloading: "), 10U) << first.err;
    EXPECT_TRUE(first.err.ends_with("Downloading: 100% (256 of 256 pages)\n")) << first.err;
    EXPECT_EQ(first.err.find('\r'), std::string::npos);

    EXPECT_EQ(recordCount(), 1000);
    EXPECT_EQ(query("book.sqlite",
                    "SELECT count(*) FROM downloads d JOIN loggers l ON d.logger = l.id WHERE "
                    "l.device_id = '4B:56:02:1F:3A' AND d.source = 'logger' AND d.hardware = "
                    "'2.8' AND d.software = '1.14' AND d.battery = 3987 AND d.running_time_s = "
                    "512733 AND d.records = 1000 AND d.new_records = 1000"),
              1);
    EXPECT_EQ(query("book.sqlite",
                    "SELECT count(*) FROM loggers WHERE device_id = '4B:56:02:1F:3A' AND hardware "
                    "= '2.8' AND software = '1.14' AND battery = 3987 AND running_time_s = 512733"),
              1);
    // The image is the logger's whole log memory, byte for byte.
    ASSERT_EQ(runBook({"image", "1", "back.dat"}).status, 0);
    EXPECT_EQ(testsupport::readBytes("back.dat"), sim::logMemory());

    // Again, with the logger older and its battery lower: no new record, the newest card kept.
    sim::Scenario later = logger();
    later.battery = 3700;
    later.globalTime = 520000;
    const Outcome second = sync(later);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(second.out.ends_with("Download 2: logger 4B:56:02:1F:3A, 1000 records, 0 new\n"))
        << second.out;
    EXPECT_EQ(recordCount(), 1000);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM images"), 1);
    EXPECT_EQ(query("book.sqlite", "SELECT battery FROM loggers"), 3700);
    EXPECT_EQ(query("book.sqlite", "SELECT running_time_s FROM downloads WHERE number = 1"),
              512733);
}

// Old files imported first go to "unknown"; the first sync makes them the logger's and stores
// none of them twice. A later import without --device goes to the synced logger.
TEST(KvbookSync, AdoptsTheRecordsOfTheUnknownLogger) {
    TempDir dir;
    testsupport::writeBytes("old.dat", points(0, 599) + erased(3));
    testsupport::writeBytes("other.dat", points(2000, 2099));
    ASSERT_EQ(runBook({"import", "old.dat"}).status, 0);

    const Outcome synced = sync(logger(1000));
    ASSERT_EQ(synced.status, 0) << synced.err;
    EXPECT_TRUE(synced.out.ends_with("Download 2: logger 4B:56:02:1F:3A, 1000 records, 400 new\n"))
        << synced.out;
    EXPECT_EQ(recordCount(), 1000);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM loggers"), 1);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM loggers WHERE device_id = 'unknown'"), 0);

    const Outcome again = runBook({"import", "old.dat", "other.dat"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("600 records, 0 new (logger 4B:56:02:1F:3A)"), std::string::npos)
        << again.out;
    EXPECT_EQ(recordCount(), 1100);
}

// A sync that does not get the whole log adds nothing, says so in its last line, keeps --keep's
// file as it was, and ends with the documented status.
// A complete download that the book cannot take (another program holds its write lock past the
// wait) is not lost: it goes to --keep's file when asked for, else to a rescue file beside the
// book, and kvbook import adds it later. A --keep temporary of a killed run is removed.
TEST(KvbookSync, ADownloadTheBookCannotTakeIsRescued) {
    TempDir dir;
    ASSERT_EQ(runBook({"downloads"}).status, 0);
    testsupport::writeFile(".kept.dat.99999999.tmp", "cut off");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open("book.sqlite", &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const Outcome rescued = sync(logger());
    const Outcome kept = sync(logger(), {"--keep", "kept.dat"});
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    const std::string file = "kvbook-rescue-4B56021F3A-20251212T120000Z.dat";
    EXPECT_EQ(rescued.status, 1);
    EXPECT_NE(rescued.err.find("could not be added (the book book.sqlite is in use"),
              std::string::npos)
        << rescued.err;
    EXPECT_NE(rescued.err.find("it was written to " + file), std::string::npos) << rescued.err;
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.err.find("it was written to kept.dat"), std::string::npos) << kept.err;
    EXPECT_FALSE(fs::exists(".kept.dat.99999999.tmp"));
    EXPECT_EQ(recordCount(), 0);
    EXPECT_EQ(testsupport::readBytes("kept.dat"), testsupport::readBytes(file));
    const Outcome later = runBook({"import", file});
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_EQ(recordCount(), 1000);
}

TEST(KvbookSync, AFailedSyncAddsNothing) {
    struct Case {
        const char* name;
        std::vector<sim::Fault> faults;
        std::optional<std::uint32_t> silentFrom, unpluggedFrom;
        unsigned devices;
        int status;
        const char* reason;
        bool initFails = false; // the USB HID library cannot be used (or loaded)
    };
    const std::uint32_t k = exchangeOf(258, 40);
    const Case cases[] = {
        {"NoHidLibrary", {}, {}, {}, 1, 1, "kvbook: cannot use USB HID devices: ", true},
        {"NoLogger", {}, {}, {}, 0, 1, "kvbook: no Korvane plus logger found: check that it is"},
        {"CrcBudget",
         {{k, sim::FaultKind::BadDataCrc, 201}},
         {},
         {},
         1,
         1,
         "kvbook: sync of logger 4B:56:02:1F:3A failed after 2 of 256 pages: the logger sent 201 "
         "parts with a wrong CRC-8"},
        {"Silent",
         {},
         k,
         {},
         1,
         1,
         "kvbook: sync of logger 4B:56:02:1F:3A failed after 2 of 256 pages: the logger stopped "
         "answering"},
        {"Unplugged",
         {},
         {},
         k,
         1,
         1,
         "kvbook: sync of logger 4B:56:02:1F:3A failed after 2 of 256 pages: the logger stopped "
         "answering"},
        {"CtrlC",
         {{exchangeOf(300, 5), sim::FaultKind::Interrupt, 1}},
         {},
         {},
         1,
         130,
         "kvbook: sync of logger 4B:56:02:1F:3A interrupted (Ctrl-C) after 44 of 256 pages"},
        // At the very last exchange every page is in, and still nothing is added.
        {"CtrlCLast",
         {{exchangeOf(511, 127), sim::FaultKind::Interrupt, 1}},
         {},
         {},
         1,
         130,
         "kvbook: sync of logger 4B:56:02:1F:3A interrupted (Ctrl-C) after 256 of 256 pages"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testsupport::writeBytes("old.dat", points(0, 99));
        ASSERT_EQ(runBook({"import", "old.dat"}).status, 0);
        testsupport::writeFile("kept.dat", "previous");
        sim::Scenario scenario = logger();
        scenario.faults = c.faults;
        scenario.silentFrom = c.silentFrom;
        scenario.unpluggedFrom = c.unpluggedFrom;
        scenario.devices = c.devices;
        scenario.initFails = c.initFails;

        const Outcome got = sync(scenario, {"--keep", "kept.dat"});

        EXPECT_EQ(got.status, c.status) << c.name;
        const std::size_t lastLine = got.err.rfind('\n', got.err.size() - 2);
        const std::string last = got.err.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
        EXPECT_EQ(last.rfind(c.reason, 0), 0U) << c.name << ": " << got.err;
        EXPECT_TRUE(last.ends_with("; nothing was added to the book\n")) << c.name << ": " << last;
        EXPECT_EQ(got.out.find("Download "), std::string::npos) << c.name;
        EXPECT_EQ(recordCount(), 100) << c.name;
        EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM downloads"), 1) << c.name;
        EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM loggers WHERE device_id = 'unknown'"),
                  1)
            << c.name;
        EXPECT_EQ(testsupport::readFile("kept.dat"), "previous") << c.name;
        for (const auto& entry : fs::directory_iterator("."))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp"))
                << c.name << ": " << entry.path() << " was left";
    }
    // Ctrl-C ends programs again after the sync.
    EXPECT_EQ(std::signal(SIGINT, SIG_DFL), SIG_DFL);
}

// --keep writes exactly what kvlogs writes as raw.dat for the same logger, retries included.
TEST(KvbookSync, KeepWritesTheImageAsKvlogsWritesRawDat) {
    TempDir dir;
    sim::Scenario scenario = logger();
    const std::uint32_t k = exchangeOf(300, 7);
    scenario.faults = {{k, sim::FaultKind::BadDataCrc, 3},
                       {k + 10, sim::FaultKind::LateReply, 1},
                       {k + 20, sim::FaultKind::LostReply, 2}};
    const Outcome got = sync(scenario, {"--keep", "kept.dat"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(got.out.ends_with("Image written to kept.dat\n")) << got.out;

    fs::create_directory("kvlogs");
    fs::current_path("kvlogs");
    sim::reset(scenario);
    char program[] = "kvlogs";
    char* argv[] = {program, nullptr};
    Capture out, err;
    logs::run(1, argv, out.stream(), err.stream());
    fs::current_path("..");

    const std::vector<std::uint8_t> raw = testsupport::readBytes("kvlogs/raw.dat");
    EXPECT_EQ(raw.size(), sim::LOG_SIZE);
    EXPECT_EQ(testsupport::readBytes("kept.dat"), raw);
    ASSERT_EQ(runBook({"image", "1", "back.dat"}).status, 0);
    EXPECT_EQ(testsupport::readBytes("back.dat"), raw);
}

TEST(KvbookSync, AKeepFileThatCannotBeWrittenStopsBeforeTheLoggerIsAsked) {
    TempDir dir;
    fs::create_directory("folder");
    const Outcome got = sync(logger(), {"--keep", "folder"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err.rfind("kvbook: cannot write folder: ", 0), 0U) << got.err;
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1);
    EXPECT_TRUE(sim::requests().empty());
    EXPECT_EQ(recordCount(), 0);
}

// The progress: on a terminal one bar redrawn whenever its percentage changes and ended by a
// newline; elsewhere one line per tenth.
TEST(KvbookSync, ProgressIsABarOnATerminalAndLinesElsewhere) {
    struct Case {
        bool bar;
        unsigned total;
        std::size_t draws; // "\r" for the bar, lines otherwise
        const char* last;
    };
    const Case cases[] = {
        {true, 256, 101,
         "\rDownloading [##############################] 100% (256 of 256 pages)\n"},
        {false, 256, 10, "Downloading: 100% (256 of 256 pages)\n"},
        {true, 3, 3, "\rDownloading [##############################] 100% (3 of 3 pages)\n"},
        {false, 3, 3, "Downloading: 100% (3 of 3 pages)\n"},
    };
    for (const Case& c : cases) {
        Capture stream;
        book::ProgressView view(stream.stream(), c.bar);
        for (unsigned done = 1; done <= c.total; ++done)
            view.show(done, c.total);
        view.end();
        view.end(); // a second end adds nothing
        const std::string text = stream.text();
        EXPECT_EQ(countOf(text, c.bar ? "\r" : "\n"), c.draws) << text;
        EXPECT_TRUE(text.ends_with(c.last)) << text;
        if (c.bar) {
            EXPECT_EQ(countOf(text, "\n"), 1U);
        }
    }
    Capture half;
    book::ProgressView bar(half.stream(), true);
    bar.show(128, 256);
    EXPECT_EQ(half.text(),
              "\rDownloading [###############---------------]  50% (128 of 256 pages)");
}

#ifdef __linux__
// kvbook-sim is kvbook on the emulated logger, which reads its scenario from KV_SIM_SCENARIO.
TEST(KvbookSync, TheSimProgramReadsItsScenarioFile) {
    TempDir dir;
    testsupport::writeFile("silent.txt", "kvsim-scenario 1\ninstant-timeouts\nsilent-from 9000\n");
    testsupport::writeFile("healthy.txt", "kvsim-scenario 1\ninstant-timeouts\n");
    const auto run = [](const std::string& scenario) {
        const std::string command = "KV_SIM_SCENARIO=" + scenario + " '" + KVBOOK_SIM +
                                    "' --book book.sqlite sync >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("silent.txt"), 1);
    EXPECT_NE(testsupport::readFile("err.txt").find("nothing was added to the book"),
              std::string::npos);
    EXPECT_EQ(run("healthy.txt"), 0);
    EXPECT_NE(testsupport::readFile("out.txt").find("Download 1: logger "), std::string::npos)
        << testsupport::readFile("out.txt");
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM downloads"), 1);
}
#endif

} // namespace
