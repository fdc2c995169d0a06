// SPDX-License-Identifier: GPL-2.0-or-later
// Opening a club's book on a PostgreSQL server: the URI's checks (no password on a command line,
// TLS to any other host), the connection, and the schema made or upgraded in one transaction.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "book/logbook.h"
#include "book/store.h"
#include "book/store/postgres.h"

namespace book {

namespace {

// The options of a URI as libpq reads them, freed on destruction.
class Options {
  public:
    explicit Options(PQconninfoOption* options) : options_(options) {}
    ~Options() { PQconninfoFree(options_); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    const PQconninfoOption* begin() const { return options_; }

    std::string value(std::string_view keyword) const {
        for (const PQconninfoOption* option = options_; option->keyword != nullptr; ++option)
            if (keyword == option->keyword && option->val != nullptr) return option->val;
        return {};
    }

  private:
    PQconninfoOption* options_;
};

// A password in the URI's user part ("user:secret@host") or in its parameters.
bool carriesPassword(const std::string& uri) {
    const std::size_t from = uri.find("://") + 3;
    const std::size_t end = std::min(uri.find_first_of("/?", from), uri.size());
    const std::string_view authority = std::string_view(uri).substr(from, end - from);
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string::npos)
        return true;
    const std::size_t query = uri.find('?');
    return query != std::string::npos && (uri.find("?password=", query) != std::string::npos ||
                                          uri.find("&password=", query) != std::string::npos);
}

// A host on this computer: a Unix socket folder, or the loopback address.
bool isLocal(const std::string& hosts) {
    if (hosts.empty()) return true;
    std::size_t from = 0;
    while (from <= hosts.size()) {
        const std::size_t comma = std::min(hosts.find(',', from), hosts.size());
        const std::string host = hosts.substr(from, comma - from);
        if (!host.starts_with("/") && host != "localhost" && host != "127.0.0.1" && host != "::1")
            return false;
        from = comma + 1;
    }
    return true;
}

} // namespace

PGconn* connectServer(const std::string& uri) {
    if (carriesPassword(uri))
        throw BookError("the book's URI " + uri.substr(0, uri.find("://") + 3) +
                        "... carries a password, which other users of this computer can see on "
                        "the command line; put it in ~/.pgpass (or a service file, "
                        "PGSERVICEFILE) and leave it out of the URI");
    char* error = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(uri.c_str(), &error);
    if (parsed == nullptr) {
        const std::string why = error != nullptr ? error : "out of memory";
        PQfreemem(error);
        throw BookError("the book " + uri + " is not a PostgreSQL URI that kvbook can use: " +
                        why.substr(0, why.find('\n')));
    }
    const Options options(parsed);
    std::vector<std::string> keywords;
    std::vector<std::string> values;
    for (const PQconninfoOption* option = options.begin(); option->keyword != nullptr; ++option) {
        if (option->val == nullptr || option->val[0] == '\0') continue;
        keywords.emplace_back(option->keyword);
        values.emplace_back(option->val);
    }
    const std::string sslmode = options.value("sslmode");
    const std::string host =
        options.value("hostaddr").empty() ? options.value("host") : options.value("hostaddr");
    // Never libpq's default "prefer", which talks in cleartext to a server without TLS.
    if (!isLocal(host) && sslmode != "require" && sslmode != "verify-ca" &&
        sslmode != "verify-full") {
        keywords.emplace_back("sslmode");
        values.emplace_back("require");
    }
    for (const auto& [keyword, value] :
         {std::pair{"application_name", "kvbook"}, std::pair{"connect_timeout", "10"},
          std::pair{"client_encoding", "UTF8"}}) {
        if (!options.value(keyword).empty()) continue;
        keywords.emplace_back(keyword);
        values.emplace_back(value);
    }
    std::vector<const char*> keys;
    std::vector<const char*> vals;
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        keys.push_back(keywords[k].c_str());
        vals.push_back(values[k].c_str());
    }
    keys.push_back(nullptr);
    vals.push_back(nullptr);
    PGconn* connection = PQconnectdbParams(keys.data(), vals.data(), 0);
    if (connection == nullptr) throw BookError("cannot open the book " + uri + ": out of memory");
    // The server's notices (a role that was in no group, ...) are no concern of the user's.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    if (PQstatus(connection) != CONNECTION_OK) {
        std::string why = PQerrorMessage(connection);
        PQfinish(connection);
        for (char& c : why)
            if (c == '\n') c = ' ';
        while (!why.empty() && why.back() == ' ')
            why.pop_back();
        throw BookError("cannot open the book " + uri + ": " + why);
    }
    return connection;
}

std::int64_t tableCount(Database& db, const char* name) {
    Statement query(db, name == nullptr
                            ? "SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()"
                            : "SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() "
                              "AND tablename = ?");
    if (name != nullptr) query.bind(1, std::string_view(name));
    query.step();
    return query.integer(0);
}

namespace {

// The step from `from` to `from + 1` on the server: the file's, in the server's types, but where
// the file's uses what only SQLite has.
std::string serverStep(std::int64_t from) {
    // Version 6: each download's uid, 128 random bits as 32 lowercase hex digits; the server can
    // make the column NOT NULL once it is filled, where a file needs a trigger.
    if (from == 5)
        return "ALTER TABLE downloads ADD COLUMN uid TEXT COLLATE \"C\"; "
               "UPDATE downloads SET uid = replace(CAST(gen_random_uuid() AS TEXT), '-', ''); "
               "CREATE UNIQUE INDEX downloads_by_uid ON downloads (uid); "
               "ALTER TABLE downloads ALTER COLUMN uid SET NOT NULL;";
    // Version 7: the author of a note is whoever wrote it, as the server knows him; the default
    // comes after the column, which would otherwise give every kept note the upgrader's name.
    if (from == 6)
        return "ALTER TABLE notes ADD COLUMN author TEXT COLLATE \"C\"; "
               "ALTER TABLE notes ALTER COLUMN author SET DEFAULT session_user;";
    return postgresSchema(schemaStep(from));
}

} // namespace

void createTables(Database& db) {
    for (std::int64_t step = 0; step < kSchemaVersion; ++step)
        db.exec(serverStep(step).c_str());
    // The server checks a foreign key row by row, which made a download's 32768 records take
    // twice as long to add; records are written only beside their logger, in one transaction,
    // and check looks for records of no logger instead.
    db.exec("ALTER TABLE records DROP CONSTRAINT records_logger_fkey");
    // The schema's version in a one-row table, where a file keeps it in its header.
    db.exec("CREATE TABLE kvbook_schema (version BIGINT NOT NULL)");
    Statement set(db, "INSERT INTO kvbook_schema VALUES (?)");
    set.bind(1, kSchemaVersion).run();
}

namespace {

// The steps from `version` on. They change tables, which only their owner may: in a club, the
// role that made it (a member of <database>_owner).
void upgradeTables(PgDatabase& db, const std::string& uri, std::int64_t version) {
    try {
        for (std::int64_t step = version; step < kSchemaVersion; ++step)
            db.exec(serverStep(step).c_str());
        if (version < 7 && tableCount(db, "club_loggers") == 1) guardNoteAuthors(db);
    } catch (const StoreError& error) {
        if (error.kind() != StoreError::Kind::Refused) throw;
        throw BookError("the book " + uri + " is of an older kvbook (book version " +
                        std::to_string(version) +
                        ") and only the owner of its tables can upgrade it (in a club, the role "
                        "that made it): open it once as that role");
    }
}

// The session's settings. A writer waits for another's lock on the same logger, but not for ever.
// A download's image goes in compressed by LZ4 where the server has it (PostgreSQL 14 and later,
// built with LZ4): as small as by the server's default, in a third of the time. A server without
// it refuses both settings at once, and the first is made alone.
void settle(PgDatabase& db) {
    const PgResult both(
        PQexec(db.handle(), "SET lock_timeout = '60s'; SET default_toast_compression = 'lz4'"));
    if (PQresultStatus(both.get()) != PGRES_COMMAND_OK) db.exec("SET lock_timeout = '60s'");
}

// Makes or upgrades the book in one transaction, under the schema's advisory lock so that two
// kvbook runs on a new database make it once.
void ensureSchema(PgDatabase& db, const std::string& uri) {
    // Every run's case first, in one statement that reads no catalog view: the book is there, at
    // this kvbook's version. A database without it refuses the statement, outside a transaction.
    const PgResult held(PQexec(db.handle(), "SELECT version FROM kvbook_schema"));
    if (PQresultStatus(held.get()) == PGRES_TUPLES_OK && PQntuples(held.get()) == 1 &&
        std::string_view(PQgetvalue(held.get(), 0, 0)) == std::to_string(kSchemaVersion))
        return;
    Transaction transaction(db);
    db.lockLogger(0);
    std::int64_t version = 0;
    if (tableCount(db, "kvbook_schema") == 1) {
        version = db.integer("SELECT version FROM kvbook_schema");
    } else if (tableCount(db, nullptr) != 0) {
        throw BookError("the database of " + uri +
                        " holds tables of another program; kvbook makes a book only in an empty "
                        "database (see kvbook club init)");
    }
    if (version == kSchemaVersion) return;
    if (version > kSchemaVersion)
        throw BookError("the book " + uri + " was made by a newer kvbook (book version " +
                        std::to_string(version) + ", this kvbook reads up to " +
                        std::to_string(kSchemaVersion) + "); use that kvbook");
    if (version == 0) {
        createTables(db);
    } else {
        upgradeTables(db, uri, version);
        recomputeAllFlights(db);
        Statement set(db, "UPDATE kvbook_schema SET version = ?");
        set.bind(1, kSchemaVersion).run();
    }
    transaction.commit();
}

// The INSERT of `table`'s columns of `rows` into a book file.
std::string insertOf(const char* table, const PGresult* rows) {
    std::string columns;
    std::string marks;
    for (int k = 0; k < PQnfields(rows); ++k) {
        columns += std::string(k == 0 ? "" : ", ") + PQfname(rows, k);
        marks += k == 0 ? "?" : ", ?";
    }
    return std::string("INSERT INTO ") + table + " (" + columns + ") VALUES (" + marks + ")";
}

// One row of the server's text form into `insert`: bytea as a blob, integers as integers,
// everything else as text that the file's column turns into its own type.
void bindRow(Statement& insert, const PGresult* rows, int row) {
    constexpr Oid kBytea = 17;
    constexpr std::array<Oid, 3> kIntegers = {20, 21, 23};
    for (int k = 0; k < PQnfields(rows); ++k) {
        const char* value = PQgetvalue(rows, row, k);
        const auto size = static_cast<std::size_t>(PQgetlength(rows, row, k));
        const Oid type = PQftype(rows, k);
        if (PQgetisnull(rows, row, k) != 0) {
            insert.bindNull(k + 1);
        } else if (type == kBytea) {
            insert.bind(k + 1, std::span<const std::uint8_t>(byteaBytes(value, size)));
        } else if (std::find(kIntegers.begin(), kIntegers.end(), type) != kIntegers.end()) {
            insert.bind(k + 1, static_cast<std::int64_t>(std::strtoll(value, nullptr, 10)));
        } else {
            insert.bind(k + 1, std::string_view(value, size));
        }
    }
}

} // namespace

void PgDatabase::backupInto(const std::string& file) {
    const std::unique_ptr<Book> target = Book::open(file);
    Database& out = target->db();
    const ReadTransaction snapshot(*this);
    Transaction write(out);
    for (const char* table : bookTables(kSchemaVersion)) {
        // A cursor: a club's images go over a few hundred rows at a time, never all at once.
        exec(("DECLARE backup_rows NO SCROLL CURSOR FOR SELECT * FROM " + std::string(table))
                 .c_str());
        for (;;) {
            const PgResult rows(PQexec(handle(), "FETCH 200 FROM backup_rows"));
            check(rows.get(), PGRES_TUPLES_OK);
            if (PQntuples(rows.get()) == 0) break;
            Statement insert(out, insertOf(table, rows.get()).c_str());
            for (int row = 0; row < PQntuples(rows.get()); ++row) {
                bindRow(insert, rows.get(), row);
                insert.run();
                insert.reset();
            }
        }
        exec("CLOSE backup_rows");
    }
    write.commit();
}

std::unique_ptr<Book> openServerBook(const std::string& uri) {
    auto db = std::make_unique<PgDatabase>(connectServer(uri));
    PgDatabase& connection = *db;
    auto book = std::make_unique<Book>(uri, std::move(db));
    try {
        settle(connection);
        ensureSchema(connection, uri);
    } catch (const StoreError& error) {
        throw BookError(book->describe(error));
    }
    return book;
}

} // namespace book
