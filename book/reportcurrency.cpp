// SPDX-License-Identifier: GPL-2.0-or-later
// The report's currency section.
#include "book/reportcurrency.h"

#include "exports/html_output.h"

namespace book {

// Green, red and grey that read on the report's light and dark backgrounds; the words carry the
// meaning on their own.
const char* const kCurrencyStyle = R"(
.currency li{margin:.3em 0}
.state{display:inline-block;padding:0 .5em;border-radius:.3em;font-weight:600;color:#fff}
.state.current{background:#1b7a35}.state.lapsed{background:#b3261e}.state.unknown{background:#5f6368}
.currency .why{color:var(--muted)}
)";

namespace {

// The state picks both the CSS class and the words: not applicable gives "unknown" and "cannot
// tell", current gives "current" with its end day, anything else gives "lapsed" and "not current".
void appendState(std::string& out, const logbook::RuleState& state) {
    out += "<li>";
    const char* css = !state.applicable ? "unknown" : state.current ? "current" : "lapsed";
    const std::string words = !state.applicable ? "cannot tell"
                              : state.current
                                  ? "current until " + logbook::dayText(*state.currentUntil)
                                  : "not current";
    out += std::string("<span class=\"state ") + css + "\">";
    trips::appendEscaped(out, words);
    out += "</span> <strong>";
    trips::appendEscaped(out, state.rule->name);
    out += "</strong>";
    // Rules kept per aircraft class name the class, or "class not set" when it is empty.
    if (state.rule->perClass) {
        out += " (";
        trips::appendEscaped(out, state.aircraftClass.empty() ? std::string("class not set")
                                                              : state.aircraftClass);
        out += ")";
    }
    out += " <span class=\"why\">";
    trips::appendEscaped(out, state.rule->text);
    // Each missing requirement follows the rule's text, then a count of counted flights whose
    // pilot and role were only defaults.
    for (const std::string& missing : state.missing) {
        out += "; missing: ";
        trips::appendEscaped(out, missing);
    }
    if (!state.unconfirmed.empty())
        out += "; " + std::to_string(state.unconfirmed.size()) +
               " counted flights unconfirmed (pilot and role by default)";
    out += "</span></li>\n";
}

} // namespace

// The expiry paragraph appears when either date is known; without chosen rules the section closes
// early with a hint and lists no rule.
void appendCurrency(std::string& out, const CurrencyReport& report) {
    out += "<section class=\"currency\"><h2>Currency";
    if (!report.pilot.empty()) {
        out += " of ";
        trips::appendEscaped(out, report.pilot);
    }
    out += " on " + logbook::dayText(report.day) + "</h2>\n";
    if (report.medicalExpiry || report.licenceExpiry) {
        out += "<p>";
        if (report.medicalExpiry) out += "Medical valid until " + *report.medicalExpiry + ". ";
        if (report.licenceExpiry) out += "Licence valid until " + *report.licenceExpiry + ".";
        out += "</p>\n";
    }
    if (!report.chosen) {
        out += "<p>No currency rules chosen yet: <code>kvbook currency --use NAME,...</code> "
               "names the rules that apply to you.</p></section>\n";
        return;
    }
    out += "<ul>\n";
    for (const logbook::RuleState& state : report.states)
        appendState(out, state);
    out += "</ul></section>\n";
}

} // namespace book
