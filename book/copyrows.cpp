// SPDX-License-Identifier: GPL-2.0-or-later
// Joining one table's rows: portable SQL only (`?` parameters, no functions of one database), as
// the books on either side may be kept by different stores.
#include "book/copyrows.h"

namespace book {

namespace {

// The suffix follows each column and the glue goes between them: {"logger", "time"} with " AND "
// and " = ?" gives "logger = ? AND time = ?".
std::string listed(const std::vector<const char*>& columns, const char* glue,
                   const char* suffix = "") {
    std::string text;
    for (const char* column : columns) {
        if (!text.empty()) text += glue;
        text += column;
        text += suffix;
    }
    return text;
}

// The order is kept. Rows are laid out as keys, then compared, then carried, and the index
// arithmetic in joinRows relies on this.
std::vector<const char*> operator+(std::vector<const char*> a, const std::vector<const char*>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// placeholders(3) gives "?, ?, ?", and placeholders(0) gives an empty string.
std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k)
        text += k == 0 ? "?" : ", ?";
    return text;
}

} // namespace

// SQL NULL becomes an empty optional; any other value is read as text. This lets NULL and "" stay
// distinct through the copy.
Row readRow(const Statement& statement, int first, int count) {
    Row row;
    for (int column = first; column < first + count; ++column) {
        if (statement.isNull(column)) {
            row.emplace_back();
        } else {
            row.emplace_back(statement.text(column));
        }
    }
    return row;
}

// Parameters are numbered from `first` in the row's order, and an empty value is bound as NULL.
void bindRow(Statement& statement, int first, const Row& row) {
    int index = first;
    for (const std::optional<std::string>& value : row) {
        if (value) {
            statement.bind(index, std::string_view(*value));
        } else {
            statement.bindNull(index);
        }
        ++index;
    }
}

// Each source row is rewritten by `map`, then looked up in the target by its keys. A missing row
// is inserted whole. A held row keeps all of the target's values; only its compared columns are
// checked, and the names of those that differ are listed. Carried columns are copied with new rows
// but never compared. An empty `where` reads the whole table, and an empty `bind` is skipped.
JoinCount joinRows(Database& from, Database& to, const TableJoin& join, const std::string& where,
                   const std::function<void(Statement&)>& bind,
                   const std::function<void(Row&)>& map) {
    const std::vector<const char*> all = join.keys + join.compared + join.carried;
    const std::string read = "SELECT " + listed(all, ", ") + " FROM " + join.table +
                             (where.empty() ? "" : " WHERE " + where);
    const std::string held =
        "SELECT " + (join.compared.empty() ? std::string("1") : listed(join.compared, ", ")) +
        " FROM " + join.table + " WHERE " + listed(join.keys, " AND ", " = ?");
    const std::string insert = std::string("INSERT INTO ") + join.table + " (" + listed(all, ", ") +
                               ") VALUES (" + placeholders(all.size()) + ")";
    Statement source(from, read.c_str());
    if (bind) bind(source);
    Statement target(to, held.c_str());
    Statement add(to, insert.c_str());
    const int keys = static_cast<int>(join.keys.size());
    const int compared = static_cast<int>(join.compared.size());
    JoinCount count;
    while (source.step()) {
        Row row = readRow(source, 0, static_cast<int>(all.size()));
        // The key is taken after the mapping, so the lookup uses the target's key, such as a
        // mapped device ID.
        if (map) map(row);
        const Row key(row.begin(), row.begin() + keys);
        bindRow(target, 1, key);
        if (!target.step()) {
            bindRow(add, 1, row);
            add.run();
            add.reset();
            ++count.added;
        } else {
            // theirs[k] lines up with row[keys + k]. With keys {device_id} and compared {name,
            // kind}, row[1] is compared with theirs[0], and a difference might be listed as
            // "logger X: name, kind".
            const Row theirs = readRow(target, 0, compared);
            std::string differing;
            for (int k = 0; k < compared; ++k)
                if (theirs[static_cast<std::size_t>(k)] != row[static_cast<std::size_t>(keys + k)])
                    differing += (differing.empty() ? "" : ", ") +
                                 std::string(join.compared[static_cast<std::size_t>(k)]);
            if (!differing.empty()) count.notTaken.push_back(join.name(key) + ": " + differing);
        }
        // The lookup is reused for every source row, so it is reset before the next key is bound.
        target.reset();
    }
    return count;
}

} // namespace book
