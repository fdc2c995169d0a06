// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook device ID --engine-hours H --at DATE, --tank-litres L, --t1-name and --t2-name.
#include "book/deviceengine.h"

#include <CLI/CLI.hpp>

#include <cmath>

#include "book/calendar.h"
#include "book/commands.h"
#include "book/enginestore.h"
#include "platform/platform.h"

namespace book {

namespace {

// Channel names are short labels of a table column.
constexpr std::size_t kMaxChannelName = 24;

// An absent name passes, since the option was not given. A given name must be 1 to 24 bytes, not
// characters, so a UTF-8 name reaches the limit sooner. It must also have no byte below 0x20 and
// no DEL. The cast to unsigned char keeps bytes of 0x80 and up from reading as negative and being
// taken for control bytes.
bool goodName(const std::optional<std::string>& name) {
    if (!name) return true;
    if (name->empty() || name->size() > kMaxChannelName) return false;
    for (const char c : *name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

} // namespace

// Each option writes straight into its member, so after parsing the members hold what was typed
// and check() reads them from there.
void DeviceEngineOptions::add(CLI::App& command) {
    command.add_option("--engine-hours", engineHours, "the engine meter read H hours (--at)")
        ->type_name("H");
    command
        .add_option("--at", at,
                    "when the meter was read: DATE (its end) or a time (default: "
                    "now)")
        ->type_name("DATE");
    command.add_option("--tank-litres", tankLitres, "the fuel tank's size: fuel in litres")
        ->type_name("L");
    command.add_option("--t1-name", t1Name, "the name of the T1 channel (e.g. CHT)")
        ->type_name("NAME");
    command.add_option("--t2-name", t2Name, "the name of the T2 channel (e.g. EGT)")
        ->type_name("NAME");
}

// --at alone counts as given, so that check() gets to run and can report that it needs
// --engine-hours.
bool DeviceEngineOptions::given() const {
    return engineHours || tankLitres || t1Name || t2Name || !at.empty();
}

// Must run before apply(), which reads atTime set here. The tests are written as !(x >= 0 &&
// isfinite) so that NaN and infinity fail too. Without --at, the reading is dated now.
int DeviceEngineOptions::check(std::FILE* err) {
    if (!at.empty() && !engineHours) return usageError(err, "--at goes with --engine-hours");
    if (engineHours && !(*engineHours >= 0 && std::isfinite(*engineHours)))
        return usageError(err, "--engine-hours must be 0 or more");
    if (tankLitres && !(*tankLitres > 0 && std::isfinite(*tankLitres)))
        return usageError(err, "--tank-litres must be above 0");
    if (!goodName(t1Name) || !goodName(t2Name))
        return usageError(err, "a channel name is 1 to 24 characters, without control characters");
    atTime = platform::currentTime();
    if (!at.empty()) {
        std::string error;
        // On a bad date, the reader's message is reported after the option and its text.
        const std::optional<std::int64_t> time = readDay(at, true, error);
        if (!time) return usageError(err, "--at " + at + ": " + error);
        atTime = *time;
    }
    return -1;
}

void DeviceEngineOptions::apply(Database& db, std::int64_t logger, std::FILE* out) const {
    // The settings row is only touched when one of the three settings was given; a meter reading
    // alone leaves it alone.
    if (tankLitres || t1Name || t2Name) {
        // Makes sure the logger's row exists so the UPDATE below finds it; an existing row is kept
        // as it is.
        Statement ensure(db,
                         "INSERT INTO logger_engine (logger) VALUES (?) ON CONFLICT DO NOTHING");
        ensure.bind(1, logger).run();
        // coalesce keeps the stored value wherever NULL is bound. For example, --t1-name CHT alone
        // changes t1_name and leaves tank_litres and t2_name as they were.
        Statement update(db, "UPDATE logger_engine SET tank_litres = coalesce(?2, tank_litres), "
                             "t1_name = coalesce(?3, t1_name), t2_name = coalesce(?4, t2_name) "
                             "WHERE logger = ?1");
        update.bind(1, logger);
        bindReal(update, 2, tankLitres);
        // Binds the two names to parameters 3 and 4 through pointers to the members; a name not
        // given binds NULL, so its column stays.
        for (const auto& [index, name] : {std::pair{3, &t1Name}, std::pair{4, &t2Name}}) {
            if (*name) {
                update.bind(index, std::string_view(**name));
            } else {
                update.bindNull(index);
            }
        }
        update.run();
    }
    if (engineHours) {
        // One reading per logger and time: a second reading at the same time replaces the hours
        // instead of failing.
        Statement insert(db, "INSERT INTO meter_readings (logger, time, hours) VALUES (?, ?, ?) "
                             "ON CONFLICT (logger, time) DO UPDATE SET hours = excluded.hours");
        insert.bind(1, logger).bind(2, atTime);
        bindReal(insert, 3, *engineHours);
        insert.run();
        // The confirmation shows the local day of atTime, with the hours to one decimal.
        std::fprintf(out, "Engine meter: %.1f h on %s.\n", *engineHours,
                     dateText(localDate(atTime)).c_str());
    }
}

} // namespace book
