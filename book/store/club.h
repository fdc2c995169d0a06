// SPDX-License-Identifier: GPL-2.0-or-later
// A club's book on a PostgreSQL server: its roles, grants and row policies, and its members.
// Each throws BookError or StoreError with one line; without a kvbook built with libpq, each
// says so.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "book/store.h"

namespace book {

enum class ClubGroup { Admin, Member, Viewer };

// In the empty database of `uri`: the book's tables owned by the non-login role <db>_owner, the
// group roles <db>_admin, <db>_member and <db>_viewer, their grants and forced row policies.
void initClub(const std::string& uri, std::FILE* out);
// Gives the existing login role `role` its group and, to a member, the loggers `devices`.
void addClubMember(Book& book, const std::string& role, ClubGroup group,
                   const std::vector<std::string>& devices, std::FILE* out);
// Takes `role`'s groups and loggers.
void removeClubMember(Book& book, const std::string& role, std::FILE* out);

} // namespace book
