// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook check: SQLite's own integrity check, and every stored image's SHA-256 recomputed.
#include <CLI/CLI.hpp>

#include "book/commands.h"
#include "book/sha256.h"

namespace book {

namespace {

// Writes every problem that the store's own integrity check reports; true when there is none.
bool integrityOk(Context& context) {
    const std::vector<std::string> problems = context.book.db().integrityProblems();
    for (const std::string& problem : problems)
        std::fprintf(context.err, "kvbook: %s is damaged: %s\n", context.book.path().c_str(),
                     problem.c_str());
    return problems.empty();
}

// The downloads that refer to image `id`, as "3, 7".
std::string downloadsOf(Database& db, std::int64_t id) {
    Statement query(db, "SELECT number FROM downloads WHERE image = ? ORDER BY number");
    query.bind(1, id);
    std::string list;
    while (query.step())
        list += (list.empty() ? "" : ", ") + std::to_string(query.integer(0));
    return list.empty() ? "none" : list;
}

// Recomputes each image's hash, one image in memory at a time. True when all match.
bool imagesOk(Context& context, std::int64_t& images) {
    Database& db = context.book.db();
    Statement query(db, "SELECT id, sha256, size, compression, data FROM images ORDER BY id");
    bool ok = true;
    while (query.step()) {
        ++images;
        const std::int64_t id = query.integer(0);
        const std::string stored = query.text(1);
        const std::span<const std::uint8_t> data = query.blob(4);
        std::string problem;
        if (query.text(3) != "none") {
            problem = "is stored in an unknown way (" + query.text(3) + ")";
        } else if (static_cast<std::int64_t>(data.size()) != query.integer(2)) {
            problem = "has " + std::to_string(data.size()) + " bytes instead of " +
                      std::to_string(query.integer(2));
        } else if (const std::string now = sha256Hex(data); now != stored) {
            problem = "was changed (SHA-256 " + now + ", stored " + stored + ")";
        }
        if (problem.empty()) continue;
        std::fprintf(context.err, "kvbook: the image of download %s %s\n",
                     downloadsOf(db, id).c_str(), problem.c_str());
        ok = false;
    }
    return ok;
}

} // namespace

CLI::App* CheckCommand::add(CLI::App& app) {
    return app.add_subcommand("check", "check the book's integrity and every stored image's "
                                       "SHA-256");
}

int CheckCommand::run(Context& context) {
    bool ok = integrityOk(context);
    std::int64_t images = 0;
    if (!imagesOk(context, images)) ok = false;
    if (!ok) return 1;
    std::fprintf(context.out, "The book %s is sound: %zu downloads, %lld images, %lld records.\n",
                 context.book.path().c_str(), context.book.downloads().size(),
                 static_cast<long long>(images),
                 static_cast<long long>(context.book.recordCount()));
    return 0;
}

} // namespace book
