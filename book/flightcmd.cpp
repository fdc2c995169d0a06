// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook flight: one flight's card, the pilot's note on it (kept apart under the flight's key),
// and flights entered by hand.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <tuple>

#include "book/commands.h"
#include "book/logbook.h"
#include "book/sqlvalues.h"
#include "logbook/currency.h"
#include "records/time.h"

namespace book {

namespace {

// Device name of flights entered by hand; through flightKey it makes keys of the form "hand@" plus
// the UTC take-off time, and it is the device stored in their notes.
constexpr const char* kHandDevice = "hand";

// The flight that KEY names: the row with that key, else the row of its logger whose span holds
// its time (a key written before a recompute moved the take-off).
std::optional<FlightRow> findFlight(Database& db, const std::string& key) {
    // All three kinds that computed flights are stored under, so a ground run or a drive can be
    // found by its key too.
    FlightFilter every;
    every.kinds = {"flight", "ground", "drive"};
    const std::vector<FlightRow> rows = listFlights(db, every);
    for (const FlightRow& row : rows)
        if (row.key == key) return row;
    // The last '@' splits the key as flightKey joined it, so a device name that itself holds an
    // '@' stays whole.
    const std::size_t at = key.rfind('@');
    if (at == std::string::npos) return std::nullopt;
    // Parsed as UTC, because flightKey writes the time with a UTC clock.
    const records::ParsedTime time = records::parseWhen(key.substr(at + 1), true);
    if (!time.seconds) return std::nullopt;
    // Only logged flights are searched again, since flights entered by hand are never recomputed
    // and keep their key. Example: a key made at a 10:00 take-off still finds a row spanning 09:55
    // to 11:00 after a recompute moved the take-off to 10:02.
    for (const FlightRow& row : rows)
        if (!row.byHand && row.device == key.substr(0, at) && row.start <= *time.seconds &&
            *time.seconds <= row.end)
            return row;
    return std::nullopt;
}

std::string yesNo(bool value) {
    return value ? "yes" : "no";
}

void printCard(std::FILE* out, const FlightRow& f, records::LocalClock& clock) {
    // Absent times print as "-".
    auto when = [&clock](const std::optional<std::uint32_t>& epoch) {
        return epoch ? records::isoTime(*epoch, clock) : std::string("-");
    };
    // A flight entered by hand is marked as such whatever its kind; a plain flight gets no suffix,
    // and other kinds get theirs in brackets, e.g. " (ground)".
    std::fprintf(out, "Flight %s%s\n", f.key.c_str(),
                 f.byHand             ? " (entered by hand)"
                 : f.kind == "flight" ? ""
                                      : (" (" + f.kind + ")").c_str());
    // The logger's name is preferred over its device ID when it has one.
    std::fprintf(out, "  Aircraft      %s%s\n", (f.name.empty() ? f.device : f.name).c_str(),
                 f.registration.empty() ? "" : (" " + f.registration).c_str());
    std::fprintf(out, "  Take-off      %s %s\n", when(f.takeoff).c_str(),
                 f.takeoffPlace.value_or("").c_str());
    std::fprintf(out, "  Landing       %s %s\n", when(f.landing).c_str(),
                 f.landingPlace.value_or("").c_str());
    std::fprintf(out, "  Flight time   %s (night %s), air time %s, engine time %s\n",
                 hoursMinutes(f.flight_time_s).c_str(), hoursMinutes(f.night_time_s).c_str(),
                 hoursMinutes(f.airTime_s).c_str(), hoursMinutes(f.engineTime_s).c_str());
    std::fprintf(out,
                 "  Take-offs     %lld (%lld day, %lld night)\n"
                 "  Landings      %lld (%lld day, %lld night): %lld full stop, %lld "
                 "touch-and-go\n",
                 static_cast<long long>(f.takeoffs), static_cast<long long>(f.takeoffs_day),
                 static_cast<long long>(f.takeoffs_night), static_cast<long long>(f.landings),
                 static_cast<long long>(f.landings_day), static_cast<long long>(f.landings_night),
                 static_cast<long long>(f.full_stop_landings),
                 static_cast<long long>(f.touch_and_goes));
    std::fprintf(out, "  Pilot         %s, %s, flying %s%s\n",
                 f.pilot().empty() ? "-" : f.pilot().c_str(), f.role().c_str(),
                 yesNo(f.flying()).c_str(), f.confirmed() ? "" : " (by default)");
    if (f.note && f.note->passengers)
        std::fprintf(out, "  Passengers    %lld\n", static_cast<long long>(*f.note->passengers));
    if (f.note && f.note->remarks)
        std::fprintf(out, "  Remarks       %s\n", f.note->remarks->c_str());
}

// Used both to check --clear and, by name, in write(); a field added here also needs its own reset
// branch there.
const std::vector<std::string> kFields = {"pilot", "role", "flying", "passengers", "remarks"};

// The class and tailwheel of a flight entered by hand: `--class`, else those of the logger whose
// ID or registration is `aircraft`.
struct HandAircraft {
    std::optional<std::string> aircraftClass;
    bool tailwheel = false;
};

// A class given on the command line wins; otherwise it comes from the first matching logger with a
// non-empty class. Tailwheel comes from the last matching logger. An empty registration never
// matches.
HandAircraft handAircraft(Database& db, const std::string& aircraft, const std::string& given) {
    HandAircraft found;
    if (!given.empty()) found.aircraftClass = given;
    for (const LoggerRow& logger : listLoggers(db))
        if (logger.device == aircraft ||
            (!logger.registration.empty() && logger.registration == aircraft)) {
            if (!found.aircraftClass && !logger.aircraftClass.empty())
                found.aircraftClass = logger.aircraftClass;
            found.tailwheel = logger.tailwheel;
        }
    return found;
}

} // namespace

// Sets command_ and addCommand_, which check() and run() test later. The add subcommand fills the
// same pilot_, role_ and remarks_ fields as the note options.
CLI::App* FlightCommand::add(CLI::App& app) {
    command_ = app.add_subcommand("flight", "one flight's card, or the pilot's note on it: "
                                            "pilot, role, passengers, remarks");
    command_->add_option("KEY", key_, "the flight's key, as every listing prints it");
    command_->add_option("--pilot", pilot_, "who flew")->type_name("NAME");
    command_->add_option("--role", role_, "the pilot's role")
        ->check(CLI::IsMember({"pic", "dual", "solo", "instructor", "passenger"}))
        ->type_name("ROLE");
    command_
        ->add_option("--flying", flying_,
                     "the pilot had the controls (default: yes for pic, "
                     "dual and solo)")
        ->check(CLI::IsMember({"yes", "no"}))
        ->type_name("yes|no");
    command_->add_option("--passengers", passengers_, "how many passengers flew")
        ->check(CLI::Range(0, 1000))
        ->type_name("N");
    command_->add_option("--remarks", remarks_, "the pilot's remarks")->type_name("TEXT");
    command_->add_option("--clear", clear_, "forget a field of the note")
        ->check(CLI::IsMember(kFields))
        ->type_name("FIELD");
    addCommand_ = command_->add_subcommand("add", "a flight without a logger: in another "
                                                  "aircraft, or before the logger");
    addCommand_->add_option("--date", date_, "the day of the flight")->required()->type_name("D");
    addCommand_->add_option("--aircraft", aircraft_, "a logger's ID or a registration")
        ->required()
        ->type_name("ID_OR_REG");
    addCommand_->add_option("--class", class_, "the aircraft's class")->type_name("CLASS");
    addCommand_->add_option("--from", from_, "where it took off")->required()->type_name("PLACE");
    addCommand_->add_option("--to", to_, "where it landed")->required()->type_name("PLACE");
    addCommand_->add_option("--off", off_, "take-off time")->required()->type_name("HH:MM");
    addCommand_->add_option("--on", on_, "landing time")->required()->type_name("HH:MM");
    addCommand_->add_option("--landings", landings_, "landings (default 1)")
        ->check(CLI::Range(0, 1000));
    addCommand_->add_option("--night-landings", nightLandings_, "of them at night (default 0)")
        ->check(CLI::Range(0, 1000));
    addCommand_->add_option("--pilot", pilot_, "who flew")->type_name("NAME");
    addCommand_->add_option("--role", role_, "the pilot's role")
        ->check(CLI::IsMember({"pic", "dual", "solo", "instructor", "passenger"}))
        ->type_name("ROLE");
    addCommand_->add_option("--remarks", remarks_, "the pilot's remarks")->type_name("TEXT");
    addCommand_->add_flag("--utc", utc_, "the date and times are UTC (default: local time)");
    return command_;
}

int FlightCommand::check(std::FILE* err) {
    // checkText returns -1 to go on and a status of 0 or more to stop with, the same convention
    // that check() itself follows.
    for (const auto& [option, text] :
         {std::pair{"--pilot", &pilot_}, std::pair{"--remarks", &remarks_},
          std::pair{"--aircraft", &aircraft_}, std::pair{"--from", &from_}, std::pair{"--to", &to_},
          std::pair{"--class", &class_}})
        if (const int status = checkText(option, *text, err); status >= 0) return status;
    if (const int status = checkClassOption(class_, err); status >= 0) return status;
    // Only adding by hand needs times, so the date and HH:MM texts are parsed here, before run().
    if (addCommand_->parsed()) {
        if (nightLandings_ > landings_)
            return usageError(err, "--night-landings is more than --landings");
        // Each time is parsed as "DATE" + "T" + "HH:MM", as local time unless --utc is given, and
        // the result is stored in offTime_ or onTime_.
        for (const auto& [option, hhmm, seconds] :
             {std::tuple{"--off", &off_, &offTime_}, std::tuple{"--on", &on_, &onTime_}}) {
            const records::ParsedTime parsed = records::parseWhen(date_ + "T" + *hhmm, utc_);
            if (!parsed.seconds)
                return usageError(err, std::string(option) + " " + *hhmm + " on " + date_ + ": " +
                                           parsed.error);
            *seconds = *parsed.seconds;
        }
        // Example: --off 23:30 --on 00:45 on the same date gives an on-time before the off-time;
        // adding a day makes a 75-minute flight.
        if (onTime_ < offTime_) onTime_ += 86400; // landed after midnight
        return -1;
    }
    // Without the add subcommand, both showing and writing need a key.
    if (key_.empty()) return usageError(err, "which flight? name its key (see kvbook flights)");
    return -1;
}

int FlightCommand::run(Context& context) {
    if (addCommand_->parsed()) return addByHand(context);
    // Counts are used instead of values, so an option given with an empty value still writes; for
    // example, --remarks "" stores empty remarks.
    const bool writing = command_->count("--pilot") + command_->count("--role") +
                             command_->count("--flying") + command_->count("--passengers") +
                             command_->count("--remarks") + command_->count("--clear") >
                         0;
    return writing ? write(context) : show(context);
}

int FlightCommand::show(Context& context) {
    const std::optional<FlightRow> flight = findFlight(context.book.db(), key_);
    if (!flight) {
        std::fprintf(context.err, "kvbook: the book holds no flight %s (see kvbook flights)\n",
                     key_.c_str());
        return 1;
    }
    records::LocalClock clock(false);
    printCard(context.out, *flight, clock);
    return 0;
}

int FlightCommand::write(Context& context) {
    Database& db = context.book.db();
    // Finding and saving happen in one transaction; the early return when no flight is found
    // leaves it uncommitted.
    Transaction transaction(db);
    const std::optional<FlightRow> flight = findFlight(db, key_);
    if (!flight) {
        std::fprintf(context.err, "kvbook: the book holds no flight %s (see kvbook flights)\n",
                     key_.c_str());
        return 1;
    }
    // The flight it writes to, before it writes: a key of an earlier recompute names the flight
    // that holds it now.
    std::fprintf(context.out, "Writing the note of flight %s (%s).\n", flight->key.c_str(),
                 flight->takeoffPlace.value_or("-").c_str());
    // A new note takes the key, device and time of the flight as found now, not the text typed as
    // KEY, so an old key writes under the current one. The time is the take-off, else the start of
    // the span.
    Note note = flight->note.value_or(Note{});
    if (!flight->note) {
        note.key = flight->key;
        note.device = flight->byHand ? kHandDevice : flight->device;
        note.time = flight->takeoff.value_or(flight->start);
    }
    // A copy kept to tell afterwards whether the options changed anything.
    const Note before = note;
    if (command_->count("--pilot") > 0) note.pilot = pilot_;
    if (command_->count("--role") > 0) note.role = role_;
    if (command_->count("--flying") > 0) note.flying = flying_ == "yes";
    if (command_->count("--passengers") > 0) note.passengers = passengers_;
    if (command_->count("--remarks") > 0) note.remarks = remarks_;
    // Clears run after the sets, so "--remarks X --clear remarks" ends with no remarks.
    for (const std::string& field : clear_) {
        if (field == "pilot") note.pilot.reset();
        if (field == "role") note.role.reset();
        if (field == "flying") note.flying.reset();
        if (field == "passengers") note.passengers.reset();
        if (field == "remarks") note.remarks.reset();
    }
    // The author is who last changed what the note says: a club wants to know who changed it.
    if (!flight->note || !note.saysTheSame(before)) note.author = noteAuthor(db);
    saveNote(db, note);
    transaction.commit();
    // The card is printed from a copy carrying the saved note, without reading the book again.
    FlightRow shown = *flight;
    shown.note = note;
    records::LocalClock clock(false);
    printCard(context.out, shown, clock);
    return 0;
}

int FlightCommand::addByHand(Context& context) {
    Database& db = context.book.db();
    Transaction transaction(db);
    const HandAircraft aircraft = handAircraft(db, aircraft_, class_);
    // The key comes from the take-off second, so two hand entries that took off in the same second
    // collide.
    const std::string key = flightKey(kHandDevice, static_cast<std::uint32_t>(offTime_));
    Statement known(db, "SELECT 1 FROM hand_flights WHERE key = ?");
    // The clash is reported before anything is inserted; returning here leaves the transaction
    // uncommitted.
    if (known.bind(1, std::string_view(key)).step()) {
        std::fprintf(context.err,
                     "kvbook: the book holds a flight entered by hand at that time "
                     "already: %s\n",
                     key.c_str());
        return 1;
    }
    Statement insert(db, "INSERT INTO hand_flights (key, aircraft, class, tailwheel, from_place, "
                         "to_place, off_time, on_time, landings, night_landings) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, std::string_view(key)).bind(2, std::string_view(aircraft_));
    bindOptional(insert, 3, aircraft.aircraftClass);
    // Tailwheel is stored as 0 or 1.
    insert.bind(4, std::int64_t{aircraft.tailwheel ? 1 : 0})
        .bind(5, std::string_view(from_))
        .bind(6, std::string_view(to_))
        .bind(7, offTime_)
        .bind(8, onTime_)
        .bind(9, landings_)
        .bind(10, nightLandings_)
        .run();
    // The hand flight's pilot fields live in a note under its key, like those of logged flights.
    // Options left empty stay unset here rather than stored as empty text.
    Note note;
    note.key = key;
    note.device = kHandDevice;
    note.time = static_cast<std::uint32_t>(offTime_);
    if (!pilot_.empty()) note.pilot = pilot_;
    if (!role_.empty()) note.role = role_;
    if (!remarks_.empty()) note.remarks = remarks_;
    note.author = noteAuthor(db);
    saveNote(db, note);
    transaction.commit();
    // "landing" is singular only when exactly one landing was counted.
    std::fprintf(context.out, "Added %s: %s %s %s-%s, %lld %s.\n", key.c_str(), aircraft_.c_str(),
                 date_.c_str(), from_.c_str(), to_.c_str(), static_cast<long long>(landings_),
                 landings_ == 1 ? "landing" : "landings");
    return 0;
}

} // namespace book
