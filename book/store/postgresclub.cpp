// SPDX-License-Identifier: GPL-2.0-or-later
// The club on the server: what each group may do is the server's to enforce, through grants and
// forced row policies; kvbook only sets them up and names who is in which group.
#include <algorithm>
#include <array>
#include <string_view>

#include "book/store/club.h"
#include "book/store/postgres.h"

namespace book {

namespace {

// The tables whose rows belong to one logger (its `logger` column): a member writes those of his
// loggers only.
constexpr std::array<std::string_view, 5> kLoggerTables = {"records", "downloads", "flights",
                                                           "flight_engine", "exceedances"};

std::string quoted(PGconn* connection, const std::string& name) {
    char* escaped = PQescapeIdentifier(connection, name.c_str(), name.size());
    if (escaped == nullptr) throw BookError("the name " + name + " cannot be used as a role");
    std::string out = escaped;
    PQfreemem(escaped);
    return out;
}

std::string literal(PGconn* connection, const std::string& text) {
    char* escaped = PQescapeLiteral(connection, text.c_str(), text.size());
    if (escaped == nullptr) throw BookError("the text " + text + " cannot be used");
    std::string out = escaped;
    PQfreemem(escaped);
    return out;
}

struct Roles {
    std::string owner, admin, member, viewer;
};

Roles rolesOf(PgDatabase& db) {
    const std::string name = PQdb(db.handle());
    const auto role = [&](const char* suffix) { return quoted(db.handle(), name + suffix); };
    return {role("_owner"), role("_admin"), role("_member"), role("_viewer")};
}

bool roleExists(Database& db, const std::string& name) {
    Statement query(db, "SELECT count(*) FROM pg_roles WHERE rolname = ?");
    query.bind(1, std::string_view(name));
    query.step();
    return query.integer(0) == 1;
}

void makeRoles(PgDatabase& db, const Roles& roles) {
    const std::string name = PQdb(db.handle());
    for (const char* suffix : {"_owner", "_admin", "_member", "_viewer"})
        if (!roleExists(db, name + suffix))
            db.exec(("CREATE ROLE " + quoted(db.handle(), name + suffix) + " NOLOGIN").c_str());
    // The one who makes the club hands the tables to their owner.
    db.exec(("GRANT " + roles.owner + " TO CURRENT_USER").c_str());
}

// Whether the user may write a logger's rows, or add a logger: an admin any, a member those the
// club gave him.
std::string mayWriteFunctions(PGconn* connection, const Roles& roles) {
    const std::string admin = literal(connection, roles.admin.substr(1, roles.admin.size() - 2));
    return "CREATE FUNCTION kvbook_may_add(device TEXT) RETURNS BOOLEAN LANGUAGE sql STABLE AS "
           "$$ SELECT pg_has_role(current_user, " +
           admin +
           ", 'MEMBER') OR EXISTS (SELECT 1 FROM club_loggers c WHERE c.device_id = device "
           "AND c.member = current_user) $$; "
           "CREATE FUNCTION kvbook_may_write(logger BIGINT) RETURNS BOOLEAN LANGUAGE sql STABLE "
           "AS $$ SELECT kvbook_may_add(l.device_id) FROM loggers l WHERE l.id = logger $$;";
}

void policies(PgDatabase& db, const Roles& roles, const char* table) {
    const std::string t = table;
    const std::string all = roles.admin + ", " + roles.member + ", " + roles.viewer;
    std::string sql = "ALTER TABLE " + t + " ENABLE ROW LEVEL SECURITY; ALTER TABLE " + t +
                      " FORCE ROW LEVEL SECURITY; GRANT SELECT ON " + t + " TO " + all +
                      "; GRANT SELECT, INSERT, UPDATE, DELETE ON " + t + " TO " + roles.admin +
                      "; CREATE POLICY reading ON " + t + " FOR SELECT TO " + all +
                      " USING (true); CREATE POLICY admin ON " + t + " TO " + roles.admin +
                      " USING (true) WITH CHECK (true); ALTER TABLE " + t + " OWNER TO " +
                      roles.owner + ";";
    std::string check;
    if (std::find(kLoggerTables.begin(), kLoggerTables.end(), t) != kLoggerTables.end())
        check = "kvbook_may_write(logger)";
    else if (t == "loggers")
        check = "kvbook_may_add(device_id)";
    else if (t == "images" || t == "notes")
        check = "true";
    if (!check.empty()) {
        sql += "GRANT INSERT, UPDATE, DELETE ON " + t + " TO " + roles.member + ";";
        sql += "CREATE POLICY member_adds ON " + t + " FOR INSERT TO " + roles.member +
               " WITH CHECK (" + check + "); CREATE POLICY member_changes ON " + t +
               " FOR UPDATE TO " + roles.member + " USING (" + check + ") WITH CHECK (" + check +
               "); CREATE POLICY member_removes ON " + t + " FOR DELETE TO " + roles.member +
               " USING (" + check + ");";
    }
    db.exec(sql.c_str());
}

} // namespace

// A member writes notes under his own login role only: whatever name an INSERT or UPDATE
// carries, the server puts his there (a row policy can refuse a row but not mend it, and a
// member's kvbook copy of his own file book must go in, not be refused for the login name of
// his computer). A change that leaves the note's fields as they were (a logger's notes taking
// its new key) keeps the author. An admin, or the tables' owner, keeps the author a row carries,
// so that an admin's copy of a book keeps each note's.
void guardNoteAuthors(PgDatabase& db) {
    const std::string name = PQdb(db.handle());
    const std::string admin = literal(db.handle(), name + "_admin");
    const std::string owner = literal(db.handle(), name + "_owner");
    db.exec(("CREATE FUNCTION kvbook_note_author() RETURNS trigger LANGUAGE plpgsql AS $$ "
             "BEGIN "
             "IF pg_has_role(current_user, " +
             admin + ", 'MEMBER') OR pg_has_role(current_user, " + owner +
             ", 'MEMBER') THEN RETURN NEW; END IF; "
             "IF TG_OP = 'UPDATE' AND (NEW.pilot, NEW.role, NEW.flying, NEW.passengers, "
             "NEW.remarks) IS NOT DISTINCT FROM (OLD.pilot, OLD.role, OLD.flying, "
             "OLD.passengers, OLD.remarks) THEN NEW.author := OLD.author; "
             "ELSE NEW.author := session_user; END IF; "
             "RETURN NEW; END $$; "
             "CREATE TRIGGER notes_author BEFORE INSERT OR UPDATE ON notes FOR EACH ROW "
             "EXECUTE FUNCTION kvbook_note_author(); "
             "ALTER FUNCTION kvbook_note_author() OWNER TO " +
             quoted(db.handle(), name + "_owner"))
                .c_str());
}

void initClub(const std::string& uri, std::FILE* out) {
    PgDatabase db(connectServer(uri));
    Transaction transaction(db);
    db.lockLogger(0);
    if (tableCount(db, "kvbook_schema") == 1 &&
        db.integer("SELECT version FROM kvbook_schema") > kSchemaVersion)
        throw BookError("the book " + uri +
                        " was made by a newer kvbook; club init makes a club only in an empty "
                        "database");
    if (tableCount(db, nullptr) != 0)
        throw BookError("the database of " + uri +
                        " holds tables already; club init makes a club only in an empty "
                        "database");
    const Roles roles = rolesOf(db);
    makeRoles(db, roles);
    createTables(db);
    db.exec("CREATE TABLE club_loggers (member TEXT COLLATE \"C\" NOT NULL, "
            "device_id TEXT COLLATE \"C\" NOT NULL, PRIMARY KEY (member, device_id))");
    db.exec(mayWriteFunctions(db.handle(), roles).c_str());
    guardNoteAuthors(db);
    std::vector<std::string> tables;
    {
        Statement query(db, "SELECT tablename FROM pg_tables WHERE schemaname = current_schema() "
                            "ORDER BY tablename");
        while (query.step())
            tables.push_back(query.text(0));
    }
    for (const std::string& table : tables)
        policies(db, roles, table.c_str());
    db.exec(("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + roles.admin + ", " +
             roles.member + "; ALTER FUNCTION kvbook_may_add(TEXT) OWNER TO " + roles.owner +
             "; ALTER FUNCTION kvbook_may_write(BIGINT) OWNER TO " + roles.owner)
                .c_str());
    transaction.commit();
    const std::string name = PQdb(db.handle());
    std::fprintf(out,
                 "The club's book is made in %s: its groups are %s_admin, %s_member and "
                 "%s_viewer; add members with kvbook club member add.\n",
                 name.c_str(), name.c_str(), name.c_str(), name.c_str());
}

void addClubMember(Book& book, const std::string& role, ClubGroup group,
                   const std::vector<std::string>& devices, std::FILE* out) {
    auto* db = dynamic_cast<PgDatabase*>(&book.db());
    if (db == nullptr) throw BookError("the book " + book.path() + " is a file, not a club's book");
    if (!roleExists(*db, role))
        throw BookError("the server has no role " + role +
                        "; kvbook makes no login roles: CREATE ROLE with LOGIN first");
    const Roles roles = rolesOf(*db);
    const std::string name = quoted(db->handle(), role);
    Transaction transaction(*db);
    db->exec(("REVOKE " + roles.admin + ", " + roles.member + ", " + roles.viewer + " FROM " +
              name + "; GRANT " +
              (group == ClubGroup::Admin    ? roles.admin
               : group == ClubGroup::Viewer ? roles.viewer
                                            : roles.member) +
              " TO " + name)
                 .c_str());
    Statement give(*db, "INSERT INTO club_loggers (member, device_id) VALUES (?, ?) "
                        "ON CONFLICT DO NOTHING");
    for (const std::string& device : devices) {
        give.bind(1, std::string_view(role)).bind(2, std::string_view(device)).run();
        give.reset();
    }
    transaction.commit();
    std::fprintf(out, "%s is %s of the club%s%zu loggers given.\n", role.c_str(),
                 group == ClubGroup::Admin    ? "an admin"
                 : group == ClubGroup::Viewer ? "a viewer"
                                              : "a member",
                 devices.empty() ? "; " : ", ", devices.size());
}

void removeClubMember(Book& book, const std::string& role, std::FILE* out) {
    auto* db = dynamic_cast<PgDatabase*>(&book.db());
    if (db == nullptr) throw BookError("the book " + book.path() + " is a file, not a club's book");
    const Roles roles = rolesOf(*db);
    Transaction transaction(*db);
    if (roleExists(*db, role))
        db->exec(("REVOKE " + roles.admin + ", " + roles.member + ", " + roles.viewer + " FROM " +
                  quoted(db->handle(), role))
                     .c_str());
    Statement drop(*db, "DELETE FROM club_loggers WHERE member = ?");
    drop.bind(1, std::string_view(role)).run();
    transaction.commit();
    std::fprintf(out, "%s is no longer in the club.\n", role.c_str());
}

} // namespace book
