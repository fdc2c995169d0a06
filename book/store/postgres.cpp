// SPDX-License-Identifier: GPL-2.0-or-later
// The PostgreSQL store: statements, results in text form, errors sorted by SQLSTATE, records
// through COPY.
#include "book/store/postgres.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>

#include "book/store.h"
#include "platform/byteorder.h"

namespace book {

namespace {

constexpr Oid kInt8 = 20;
constexpr Oid kBytea = 17;
constexpr Oid kFloat8 = 701;

// A real as a book file gives it as text (SQLite's "%!.15g": 15 significant digits, always a
// decimal point), so that what a command prints from a real column is the same on both stores.
std::string sqliteRealText(const std::string& text) {
    double value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || !std::isfinite(value)) return text;
    if (value == 0) return "0.0";
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15).ptr;
    std::string out(buffer, end);
    const std::size_t exponent = out.find('e');
    if (out.find('.') == std::string::npos)
        out.insert(exponent == std::string::npos ? out.size() : exponent, ".0");
    return out;
}

// The first line of a libpq message, without its "ERROR:  " and trailing newline.
std::string oneLine(const char* message) {
    std::string line = message != nullptr ? message : "";
    if (const std::size_t end = line.find('\n'); end != std::string::npos) line.resize(end);
    for (const char* prefix : {"ERROR:  ", "FATAL:  "})
        if (line.starts_with(prefix)) line.erase(0, std::char_traits<char>::length(prefix));
    return line.empty() ? "the server gave no reason" : line;
}

StoreError::Kind kindOf(const char* state, bool connected) {
    if (!connected) return StoreError::Kind::Lost;
    const std::string_view code = state != nullptr ? state : "";
    if (code == "42501" || code.starts_with("28")) return StoreError::Kind::Refused;
    if (code == "55P03" || code == "40P01" || code == "40001") return StoreError::Kind::Busy;
    if (code.starts_with("08") || code.starts_with("57P")) return StoreError::Kind::Lost;
    if (code.starts_with("XX")) return StoreError::Kind::Damaged;
    return StoreError::Kind::Other;
}

// An integer column in binary form: big-endian in 8, 4 or 2 bytes, or a boolean's one byte.
std::int64_t binaryInteger(const char* bytes, std::size_t size) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes);
    if (size == 1) return raw[0] != 0 ? 1 : 0;
    std::uint64_t value = platform::getBE(raw, size);
    // A narrower column's sign carried into the upper bytes.
    if (size > 0 && size < 8 && (raw[0] & 0x80U) != 0) value |= ~0ULL << (8 * size);
    return static_cast<std::int64_t>(value);
}

class PgStatement final : public StatementImpl {
  public:
    PgStatement(PgDatabase& db, const char* sql) : db_(db) {
        int count = 0;
        sql_ = numberParameters(sql, count);
        const auto size = static_cast<std::size_t>(count);
        parameters_.values.resize(size);
        parameters_.types.assign(size, 0);
        parameters_.formats.assign(size, 0);
    }

    void bind(int index, std::int64_t value) override {
        set(index, std::to_string(value), kInt8, 0);
    }
    void bind(int index, std::string_view text) override { set(index, std::string(text), 0, 0); }
    void bind(int index, std::span<const std::uint8_t> blob) override {
        set(index, std::string(reinterpret_cast<const char*>(blob.data()), blob.size()), kBytea, 1);
    }
    void bindNull(int index) override {
        const std::size_t at = slot(index);
        result_.reset();
        parameters_.values[at].reset();
        parameters_.types[at] = 0;
        parameters_.formats[at] = 0;
    }
    bool step() override {
        if (!result_) {
            result_ = db_.execute(sql_, parameters_, binary_ ? 1 : 0);
            rows_ = PQntuples(result_.get());
            row_ = 0;
        } else if (row_ < rows_) {
            ++row_;
        }
        blobs_.clear();
        return row_ < rows_;
    }
    void reset() override { result_.reset(); }

    std::int64_t integer(int column) const override {
        if (isNull(column)) return 0;
        const char* text = PQgetvalue(result_.get(), row_, column);
        const std::size_t size = static_cast<std::size_t>(PQgetlength(result_.get(), row_, column));
        if (binary_) return binaryInteger(text, size);
        std::int64_t value = 0;
        const auto parsed = std::from_chars(text, text + size, value);
        if (parsed.ec == std::errc() && parsed.ptr == text + size) return value;
        // A boolean, or a real read as an integer (cut toward zero, as SQLite does).
        if (size == 1 && (text[0] == 't' || text[0] == 'f')) return text[0] == 't' ? 1 : 0;
        double real = 0;
        std::from_chars(text, text + size, real);
        // Out of range, as SQLite's cast does: the nearest integer that there is.
        if (!(std::fabs(real) < 9.2e18))
            return std::isnan(real) ? 0 : (real < 0 ? INT64_MIN : INT64_MAX);
        return static_cast<std::int64_t>(real);
    }
    std::string text(int column) const override {
        if (isNull(column)) return {};
        if (binary_ && PQftype(result_.get(), column) != kBytea)
            return std::to_string(integer(column));
        std::string value(PQgetvalue(result_.get(), row_, column),
                          static_cast<std::size_t>(PQgetlength(result_.get(), row_, column)));
        return PQftype(result_.get(), column) == kFloat8 ? sqliteRealText(value) : value;
    }
    std::span<const std::uint8_t> blob(int column) const override {
        if (isNull(column)) return {};
        if (binary_ && PQftype(result_.get(), column) == kBytea)
            return {reinterpret_cast<const std::uint8_t*>(PQgetvalue(result_.get(), row_, column)),
                    static_cast<std::size_t>(PQgetlength(result_.get(), row_, column))};
        if (const auto kept = blobs_.find(column); kept != blobs_.end()) return kept->second;
        if (PQftype(result_.get(), column) != kBytea) {
            const std::string value = text(column);
            return remember(column, std::vector<std::uint8_t>(value.begin(), value.end()));
        }
        return remember(
            column, byteaBytes(PQgetvalue(result_.get(), row_, column),
                               static_cast<std::size_t>(PQgetlength(result_.get(), row_, column))));
    }
    bool isNull(int column) const override {
        return !result_ || row_ >= rows_ || column >= PQnfields(result_.get()) ||
               PQgetisnull(result_.get(), row_, column) != 0;
    }
    void integersAndBlobs() override {
        result_.reset();
        binary_ = true;
    }

  private:
    std::size_t slot(int index) const {
        if (index < 1 || static_cast<std::size_t>(index) > parameters_.values.size())
            throw StoreError(StoreError::Kind::Other,
                             "parameter " + std::to_string(index) + " is not in the statement");
        return static_cast<std::size_t>(index - 1);
    }
    void set(int index, std::string value, Oid type, int format) {
        const std::size_t at = slot(index);
        result_.reset();
        parameters_.values[at] = std::move(value);
        parameters_.types[at] = type;
        parameters_.formats[at] = format;
    }
    // Decoded once a row: every view handed out stays valid until the next step.
    std::span<const std::uint8_t> remember(int column, std::vector<std::uint8_t> bytes) const {
        return blobs_.try_emplace(column, std::move(bytes)).first->second;
    }

    PgDatabase& db_;
    std::string sql_;
    PgParameters parameters_;
    PgResult result_;
    // Results in binary form: big-endian integers, bytea as its bytes.
    bool binary_ = false;
    int rows_ = 0;
    int row_ = 0;
    // The decoded bytea of the current row, by column: blob() hands out views into them.
    mutable std::map<int, std::vector<std::uint8_t>> blobs_;
};

// COPY into a temporary table, then one INSERT of what the book lacks, in the records' key order
// (the index takes them as runs, not at random places). Every writer of a logger's records holds
// the logger's lock (lockLogger), so no other transaction adds the same rows meanwhile: a search of
// the key skips those the book holds, at half the server's work of ON CONFLICT, whose speculative
// insertion costs every row two more writes to the index and the table.
class PgRecordWriter final : public RecordWriter {
  public:
    PgRecordWriter(PgDatabase& db, std::int64_t logger) : db_(db), logger_(logger) {}
    // In COPY's binary form: the server reads it without parsing, kvbook writes it without
    // printing.
    void add(std::int64_t time, std::span<const std::uint8_t> bytes) override {
        if (rows_.empty()) rows_.assign(kCopyHeader, sizeof kCopyHeader - 1);
        // Two fields: the time's 8 bytes, then the record's.
        std::array<std::uint8_t, 18> head{0, 2, 0, 0, 0, 8};
        platform::putBE(head.data() + 6, static_cast<std::uint64_t>(time), 8);
        platform::putBE(head.data() + 14, bytes.size(), 4);
        rows_.append(reinterpret_cast<const char*>(head.data()), head.size());
        rows_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        first_ = std::min(first_, time);
        last_ = std::max(last_, time);
    }
    std::int64_t finish() override {
        if (rows_.empty()) return 0;
        // Made once a session and emptied by TRUNCATE, which leaves no dead rows for the next
        // batch's scan to pass over, as DELETE would.
        db_.exec("CREATE TEMPORARY TABLE IF NOT EXISTS incoming_records "
                 "(time BIGINT NOT NULL, bytes BYTEA NOT NULL); "
                 "TRUNCATE incoming_records");
        // The end of the rows: a field count of -1.
        rows_.append("\377\377", 2);
        copy();
        // The search is bounded by the batch's times, so that it reads no more of a logger's
        // years of records than the batch spans.
        const PgParameters parameters{
            {std::to_string(logger_), std::to_string(first_), std::to_string(last_)},
            {kInt8, kInt8, kInt8},
            {0, 0, 0}};
        db_.execute("INSERT INTO records (logger, time, bytes) SELECT $1, i.time, i.bytes "
                    "FROM incoming_records i WHERE NOT EXISTS (SELECT 1 FROM records r WHERE "
                    "r.logger = $1 AND r.time BETWEEN $2 AND $3 AND r.time = i.time AND "
                    "r.bytes = i.bytes) ORDER BY i.time, i.bytes",
                    parameters);
        rows_.clear();
        first_ = std::numeric_limits<std::int64_t>::max();
        last_ = std::numeric_limits<std::int64_t>::min();
        return db_.changes();
    }

  private:
    void copy() {
        PGconn* connection = db_.handle();
        db_.check(PgResult(PQexec(connection,
                                  "COPY incoming_records (time, bytes) FROM STDIN (FORMAT binary)"))
                      .get(),
                  PGRES_COPY_IN);
        constexpr std::size_t kChunk = 1 << 20;
        bool sent = true;
        for (std::size_t at = 0; sent && at < rows_.size(); at += kChunk) {
            const std::size_t size = std::min(kChunk, rows_.size() - at);
            sent = PQputCopyData(connection, rows_.data() + at, static_cast<int>(size)) == 1;
        }
        PQputCopyEnd(connection, sent ? nullptr : "kvbook could not send the records");
        const PgResult result(PQgetResult(connection));
        // The COPY's own result, then the end of its results.
        while (PgResult(PQgetResult(connection)) != nullptr) {
        }
        db_.check(result.get(), PGRES_COMMAND_OK);
    }

    // The signature, flags and header extension of COPY's binary form.
    static constexpr char kCopyHeader[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";

    PgDatabase& db_;
    std::int64_t logger_;
    std::string rows_;
    std::int64_t first_ = std::numeric_limits<std::int64_t>::max();
    std::int64_t last_ = std::numeric_limits<std::int64_t>::min();
};

} // namespace

void PgDatabase::check(const PGresult* result, ExecStatusType expected) const {
    if (result != nullptr && PQresultStatus(result) == expected) return;
    const bool connected = PQstatus(connection_) == CONNECTION_OK;
    if (result == nullptr)
        throw StoreError(kindOf(nullptr, connected), oneLine(PQerrorMessage(connection_)));
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    throw StoreError(kindOf(PQresultErrorField(result, PG_DIAG_SQLSTATE), connected),
                     oneLine(primary != nullptr ? primary : PQresultErrorMessage(result)));
}

PgResult PgDatabase::execute(const std::string& sql, const PgParameters& parameters,
                             int resultFormat) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const std::optional<std::string>& value : parameters.values) {
        values.push_back(value ? value->data() : nullptr);
        lengths.push_back(value ? static_cast<int>(value->size()) : 0);
    }
    PgResult result(PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                 parameters.types.data(), values.data(), lengths.data(),
                                 parameters.formats.data(), resultFormat));
    if (result != nullptr && PQresultStatus(result.get()) == PGRES_TUPLES_OK) {
        const char* tuples = PQcmdTuples(result.get());
        changes_ = tuples[0] != '\0' ? std::atoll(tuples) : 0;
        return result;
    }
    check(result.get(), PGRES_COMMAND_OK);
    const char* tuples = PQcmdTuples(result.get());
    changes_ = tuples[0] != '\0' ? std::atoll(tuples) : 0;
    return result;
}

void PgDatabase::exec(const char* sql) {
    const PgResult result(PQexec(connection_, sql));
    if (result != nullptr && PQresultStatus(result.get()) == PGRES_TUPLES_OK) return;
    check(result.get(), PGRES_COMMAND_OK);
}

std::unique_ptr<StatementImpl> PgDatabase::prepare(const char* sql) {
    return std::make_unique<PgStatement>(*this, sql);
}

void PgDatabase::rollback() noexcept {
    PQclear(PQexec(connection_, "ROLLBACK"));
}

void PgDatabase::lockLogger(std::int64_t logger) {
    const PgParameters parameters{{std::to_string(kLockSpace + logger)}, {kInt8}, {0}};
    execute("SELECT pg_advisory_xact_lock($1)", parameters);
    if (logger == 0) return;
    // The server's policies would let a refused UPDATE or DELETE change no row and say nothing:
    // a member who may not write this logger hears it here, before any write.
    if (!club_)
        club_ = integer("SELECT count(*) FROM pg_proc WHERE proname = 'kvbook_may_write'") > 0;
    if (!*club_) return;
    const PgParameters asked{{std::to_string(logger)}, {kInt8}, {0}};
    const PgResult may = execute("SELECT l.device_id, kvbook_may_write(l.id) FROM loggers l "
                                 "WHERE l.id = $1",
                                 asked);
    if (PQntuples(may.get()) == 1 && std::string_view(PQgetvalue(may.get(), 0, 1)) != "t")
        throw StoreError(StoreError::Kind::Refused,
                         std::string("the logger ") + PQgetvalue(may.get(), 0, 0) +
                             " is not one of " + PQuser(connection_) +
                             "'s loggers in this club (see kvbook club member add)");
}

std::unique_ptr<RecordWriter> PgDatabase::recordWriter(std::int64_t logger) {
    return std::make_unique<PgRecordWriter>(*this, logger);
}

std::vector<std::string> PgDatabase::integrityProblems() {
    // The server keeps its pages and its foreign keys itself; what kvbook can look at is that
    // every table of the book is there.
    std::vector<std::string> problems;
    const std::int64_t version = integer("SELECT version FROM kvbook_schema");
    for (const char* table : bookTables(version)) {
        Statement query(*this, "SELECT count(*) FROM pg_tables WHERE tablename = ? AND "
                               "schemaname = current_schema()");
        query.bind(1, std::string_view(table));
        if (!query.step() || query.integer(0) != 1)
            problems.push_back(std::string("its table ") + table + " is missing");
    }
    if (problems.empty() &&
        integer("SELECT count(*) FROM (SELECT DISTINCT logger FROM records) r "
                "WHERE NOT EXISTS (SELECT 1 FROM loggers l WHERE l.id = r.logger)") > 0)
        problems.push_back("a row of records refers to a missing loggers");
    return problems;
}

} // namespace book
