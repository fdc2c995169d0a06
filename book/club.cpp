// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook club: makes a club's book on a PostgreSQL server and names its members; the server
// enforces what each may do.
#include <CLI/CLI.hpp>

#include "book/commands.h"
#include "book/deviceid.h"
#include "book/store/club.h"

namespace book {

// One level of exactly one subcommand under club, and one under member, so a single leaf is
// chosen. run and runOwnBooks tell the leaves apart by parsed().
CLI::App* ClubCommand::add(CLI::App& app) {
    CLI::App* club = app.add_subcommand("club", "a club's shared book on a PostgreSQL server: "
                                                "make it, add and remove members");
    club->require_subcommand(1);
    init_ = club->add_subcommand("init", "make the club's book, its groups and their rights in "
                                         "the empty database of URI");
    init_->add_option("URI", uri_, "postgresql://host/database (no password: use ~/.pgpass)")
        ->required();
    CLI::App* member = club->add_subcommand("member", "give a login role of the server its "
                                                      "group and loggers, or take them");
    member->require_subcommand(1);
    add_ = member->add_subcommand("add", "make ROLE a member (with its loggers), an admin or a "
                                         "viewer of the club of --book");
    add_->add_option("ROLE", role_, "an existing login role of the server")->required();
    add_->add_option("--logger", loggers_, "a logger whose downloads the member adds")
        ->type_name("ID");
    auto* admin = add_->add_flag("--admin", admin_, "the member may do everything");
    // CLI11 refuses --admin and --viewer given together.
    add_->add_flag("--viewer", viewer_, "the member reads only")->excludes(admin);
    remove_ = member->add_subcommand("remove", "take ROLE's group and loggers");
    remove_->add_option("ROLE", role_, "a login role of the server")->required();
    return club;
}

int ClubCommand::check(std::FILE* err) {
    // Each --logger is rewritten in place into the card's form of the ID, so run gets the
    // normalised IDs. The first one that cardDeviceId refuses ends the check with a usage error.
    for (std::string& device : loggers_) {
        const std::optional<std::string> id = cardDeviceId(device);
        if (!id)
            return usageError(err, "--logger needs the logger's ID as five hex bytes (e.g. "
                                   "4B:56:02:1F:3A), not: " +
                                       device);
        device = *id;
    }
    // Loggers belong to plain members only: with --admin or --viewer they are refused.
    if (!loggers_.empty() && (admin_ || viewer_))
        return usageError(err, "--logger is for members; an admin writes every logger and a "
                               "viewer none");
    // -1: the options are good, go on.
    return -1;
}

// Only club init names its own book, the URI. For member add and remove it returns -1, so that
// command runs on the book of --book.
int ClubCommand::runOwnBooks(std::FILE* out, std::FILE* err) {
    if (!init_->parsed()) return -1;
    // A path that is not a server book is refused here with exit status 1, before anything is
    // made.
    if (!isServerBook(uri_)) {
        std::fprintf(err,
                     "kvbook: a club's book is on a PostgreSQL server: club init takes a "
                     "postgresql:// URI, not %s\n",
                     uri_.c_str());
        return 1;
    }
    // A BookError carries its whole message, and a StoreError is prefixed with the URI. Both end
    // in exit status 1.
    try {
        initClub(uri_, out);
        return 0;
    } catch (const BookError& error) {
        std::fprintf(err, "kvbook: %s\n", error.what());
    } catch (const StoreError& error) {
        std::fprintf(err, "kvbook: the book %s: %s\n", uri_.c_str(), error.what());
    }
    return 1;
}

int ClubCommand::run(Context& context) {
    // Neither flag gives a plain member.
    const ClubGroup group = admin_    ? ClubGroup::Admin
                            : viewer_ ? ClubGroup::Viewer
                                      : ClubGroup::Member;
    if (add_->parsed()) {
        addClubMember(context.book, role_, group, loggers_, context.out);
    } else {
        // init ends in runOwnBooks, so the only other leaf here is member remove.
        removeClubMember(context.book, role_, context.out);
    }
    return 0;
}

} // namespace book
