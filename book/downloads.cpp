// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook downloads: one line per download or import, oldest first, or the same as JSON.
#include <CLI/CLI.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "book/commands.h"

namespace book {

namespace {

// The version of the JSON that `downloads --json` prints; a change that breaks readers raises it.
constexpr int kJsonVersion = 1;

// Builds {"version":1,"downloads":[...]}, with one object per row in the order given and a
// trailing newline. An empty list still gives an empty array.
std::string json(const std::vector<DownloadRow>& rows) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("version");
    writer.Int(kJsonVersion);
    writer.Key("downloads");
    writer.StartArray();
    // Strings are written with their length, so the text is not cut short at a NUL byte.
    auto text = [&writer](const char* key, const std::string& value) {
        writer.Key(key);
        writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    };
    for (const DownloadRow& row : rows) {
        writer.StartObject();
        writer.Key("number");
        writer.Int64(row.number);
        text("added", row.added);
        text("device", row.device);
        text("source", row.source);
        writer.Key("records");
        writer.Int64(row.records);
        writer.Key("new_records");
        writer.Int64(row.newRecords);
        text("sha256", row.sha256);
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

} // namespace

// remove_.command is kept so that readsOnly() and run() can later ask whether remove was the
// subcommand typed.
CLI::App* DownloadsCommand::add(CLI::App& app) {
    CLI::App* command =
        app.add_subcommand("downloads", "list every download and import, oldest first");
    command->add_flag("--json", json_, "print the list as JSON");
    remove_.command = command->add_subcommand(
        "remove", "take downloads out of the book: each download, its image unless another "
                  "download shares it, and every record that no remaining download holds");
    remove_.command->add_flag("-n,--dry-run", remove_.dryRun, "only list what would go");
    remove_.command->add_option("N", remove_.numbers, "the downloads' numbers")->required();
    return command;
}

// Listing only reads the book; only remove writes to it.
bool DownloadsCommand::readsOnly() const {
    return !remove_.command->parsed();
}

// remove takes precedence over the listing and its --json flag.
int DownloadsCommand::run(Context& context) {
    if (remove_.command->parsed()) return remove(context);
    const std::vector<DownloadRow> rows = context.book.downloads();
    if (json_) {
        std::fputs(json(rows).c_str(), context.out);
        return 0;
    }
    // The message is for the text form only; the JSON path above has already returned with an
    // empty array.
    if (rows.empty()) std::fprintf(context.out, "The book holds no download yet.\n");
    // One line each: number, when added, logger, records and how many were new, hash, source.
    for (const DownloadRow& row : rows)
        std::fprintf(context.out, "%4lld  %s  %-14s  %6lld records  %6lld new  %.12s  %s\n",
                     static_cast<long long>(row.number), row.added.c_str(), row.device.c_str(),
                     static_cast<long long>(row.records), static_cast<long long>(row.newRecords),
                     row.sha256.c_str(), row.source.c_str());
    // Reached with 0 even when nothing was printed beyond the message above.
    return 0;
}

} // namespace book
