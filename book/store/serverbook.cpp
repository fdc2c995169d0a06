// SPDX-License-Identifier: GPL-2.0-or-later
// Telling a server's book from a book file, and the answer of a kvbook built without libpq.
#include "book/store.h"
#include "book/store/club.h"

namespace book {

bool isServerBook(const std::string& book) {
    return book.starts_with("postgresql://") || book.starts_with("postgres://");
}

#ifndef KV_WITH_POSTGRES
namespace {

[[noreturn]] void noServer() {
    throw BookError("this kvbook keeps its book in a file and cannot use a book on a PostgreSQL "
                    "server; copy the club's book to a file with kvbook copy on Linux, or "
                    "exchange book files");
}

} // namespace

std::unique_ptr<Book> openServerBook(const std::string&) {
    noServer();
}

void initClub(const std::string&, std::FILE*) {
    noServer();
}

void addClubMember(Book&, const std::string&, ClubGroup, const std::vector<std::string>&,
                   std::FILE*) {
    noServer();
}

void removeClubMember(Book&, const std::string&, std::FILE*) {
    noServer();
}
#endif

} // namespace book
