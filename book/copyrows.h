// SPDX-License-Identifier: GPL-2.0-or-later
// Rows of one book's table joined into the same table of another book: a row the target lacks is
// added, a row it holds alike is skipped, and a row it holds otherwise stays the target's and is
// named as not taken. Values travel as text (see sqlvalues.h), so one reader serves every table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "book/store.h"

namespace book {

// One row's values in the order of its table's columns; nullopt for NULL.
using Row = std::vector<std::optional<std::string>>;

// What to join of a table. `keys` name a row in both books; `compared` are the values in which
// the two books may disagree; `carried` are copied with a new row but never compared (such as the
// time a row was made there).
struct TableJoin {
    const char* table;
    std::vector<const char*> keys;
    std::vector<const char*> compared;
    std::vector<const char*> carried;
    // The row's name in the list of what was not taken, from its (target's) key values.
    std::function<std::string(const Row& keys)> name;
};

// What joining did.
struct JoinCount {
    std::int64_t added = 0;
    std::vector<std::string> notTaken; // "NAME: column, column"
};

// Joins the rows of `join.table` in `from` that `where` selects (an SQL condition on the source
// table, its parameters bound by `bind`; empty for every row) into `to`. `map` turns a source row
// (keys, compared, carried) into the target's, such as a logger's number in the other book.
JoinCount joinRows(Database& from, Database& to, const TableJoin& join, const std::string& where,
                   const std::function<void(Statement&)>& bind,
                   const std::function<void(Row&)>& map);

Row readRow(const Statement& statement, int first, int count);
void bindRow(Statement& statement, int first, const Row& row);

} // namespace book
