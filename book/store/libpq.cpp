// SPDX-License-Identifier: GPL-2.0-or-later
// libpq, loaded when the first club's book is opened rather than when kvbook starts. Linked the
// usual way, libpq brings TLS, Kerberos and LDAP with it (some 20 shared libraries), and loading
// and relocating them took half the run of a command on a book file, which never uses them.
// Each function of libpq that the server store calls is defined here with libpq's own
// declaration (so the compiler checks the signature) and finds libpq's at its first call. A call
// of a libpq function that is not here fails at the link: add it below.
#include <dlfcn.h>
#include <libpq-fe.h>

#include <cstring>
#include <string>

#include "book/store.h"

namespace book {

namespace {

// The soname of the libpq that the build compiled against (Debian's libpq5).
constexpr const char* kLibpq = "libpq.so.5";

void* library() {
    static void* const handle = dlopen(kLibpq, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw BookError(std::string("a club's book needs libpq (") + kLibpq +
                        "), which cannot be loaded" + (why != nullptr ? ": " : "") +
                        (why != nullptr ? why : ""));
    }
    return handle;
}

template <class Function> Function resolve(const char* name) {
    void* const symbol = dlsym(library(), name);
    if (symbol == nullptr)
        throw BookError(std::string("the libpq installed (") + kLibpq + ") lacks " + name +
                        "; kvbook needs a newer one for a club's book");
    Function function = nullptr;
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

} // namespace

} // namespace book

// Each function finds libpq's once; the first call to reach a club's book (PQconninfoParse)
// loads libpq, or throws BookError when it cannot.

extern "C" {

void PQclear(PGresult* res) {
    static const auto real = book::resolve<decltype(&::PQclear)>("PQclear");
    real(res);
}
char* PQcmdTuples(PGresult* res) {
    static const auto real = book::resolve<decltype(&::PQcmdTuples)>("PQcmdTuples");
    return real(res);
}
PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values,
                          int expand_dbname) {
    static const auto real = book::resolve<decltype(&::PQconnectdbParams)>("PQconnectdbParams");
    return real(keywords, values, expand_dbname);
}
void PQconninfoFree(PQconninfoOption* connOptions) {
    static const auto real = book::resolve<decltype(&::PQconninfoFree)>("PQconninfoFree");
    real(connOptions);
}
PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
    static const auto real = book::resolve<decltype(&::PQconninfoParse)>("PQconninfoParse");
    return real(conninfo, errmsg);
}
char* PQdb(const PGconn* conn) {
    static const auto real = book::resolve<decltype(&::PQdb)>("PQdb");
    return real(conn);
}
char* PQerrorMessage(const PGconn* conn) {
    static const auto real = book::resolve<decltype(&::PQerrorMessage)>("PQerrorMessage");
    return real(conn);
}
char* PQescapeIdentifier(PGconn* conn, const char* str, size_t len) {
    static const auto real = book::resolve<decltype(&::PQescapeIdentifier)>("PQescapeIdentifier");
    return real(conn, str, len);
}
char* PQescapeLiteral(PGconn* conn, const char* str, size_t len) {
    static const auto real = book::resolve<decltype(&::PQescapeLiteral)>("PQescapeLiteral");
    return real(conn, str, len);
}
PGresult* PQexec(PGconn* conn, const char* query) {
    static const auto real = book::resolve<decltype(&::PQexec)>("PQexec");
    return real(conn, query);
}
PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths,
                       const int* paramFormats, int resultFormat) {
    static const auto real = book::resolve<decltype(&::PQexecParams)>("PQexecParams");
    return real(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                resultFormat);
}
void PQfinish(PGconn* conn) {
    static const auto real = book::resolve<decltype(&::PQfinish)>("PQfinish");
    real(conn);
}
char* PQfname(const PGresult* res, int field_num) {
    static const auto real = book::resolve<decltype(&::PQfname)>("PQfname");
    return real(res, field_num);
}
void PQfreemem(void* ptr) {
    static const auto real = book::resolve<decltype(&::PQfreemem)>("PQfreemem");
    real(ptr);
}
Oid PQftype(const PGresult* res, int field_num) {
    static const auto real = book::resolve<decltype(&::PQftype)>("PQftype");
    return real(res, field_num);
}
PGresult* PQgetResult(PGconn* conn) {
    static const auto real = book::resolve<decltype(&::PQgetResult)>("PQgetResult");
    return real(conn);
}
int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
    static const auto real = book::resolve<decltype(&::PQgetisnull)>("PQgetisnull");
    return real(res, tup_num, field_num);
}
int PQgetlength(const PGresult* res, int tup_num, int field_num) {
    static const auto real = book::resolve<decltype(&::PQgetlength)>("PQgetlength");
    return real(res, tup_num, field_num);
}
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
    static const auto real = book::resolve<decltype(&::PQgetvalue)>("PQgetvalue");
    return real(res, tup_num, field_num);
}
int PQnfields(const PGresult* res) {
    static const auto real = book::resolve<decltype(&::PQnfields)>("PQnfields");
    return real(res);
}
int PQntuples(const PGresult* res) {
    static const auto real = book::resolve<decltype(&::PQntuples)>("PQntuples");
    return real(res);
}
int PQputCopyData(PGconn* conn, const char* buffer, int nbytes) {
    static const auto real = book::resolve<decltype(&::PQputCopyData)>("PQputCopyData");
    return real(conn, buffer, nbytes);
}
int PQputCopyEnd(PGconn* conn, const char* errormsg) {
    static const auto real = book::resolve<decltype(&::PQputCopyEnd)>("PQputCopyEnd");
    return real(conn, errormsg);
}
char* PQresultErrorField(const PGresult* res, int fieldcode) {
    static const auto real = book::resolve<decltype(&::PQresultErrorField)>("PQresultErrorField");
    return real(res, fieldcode);
}
char* PQresultErrorMessage(const PGresult* res) {
    static const auto real =
        book::resolve<decltype(&::PQresultErrorMessage)>("PQresultErrorMessage");
    return real(res);
}
ExecStatusType PQresultStatus(const PGresult* res) {
    static const auto real = book::resolve<decltype(&::PQresultStatus)>("PQresultStatus");
    return real(res);
}
PQnoticeProcessor PQsetNoticeProcessor(PGconn* conn, PQnoticeProcessor proc, void* arg) {
    static const auto real =
        book::resolve<decltype(&::PQsetNoticeProcessor)>("PQsetNoticeProcessor");
    return real(conn, proc, arg);
}
ConnStatusType PQstatus(const PGconn* conn) {
    static const auto real = book::resolve<decltype(&::PQstatus)>("PQstatus");
    return real(conn);
}
char* PQuser(const PGconn* conn) {
    static const auto real = book::resolve<decltype(&::PQuser)>("PQuser");
    return real(conn);
}

} // extern "C"
