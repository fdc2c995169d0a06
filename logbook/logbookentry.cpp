// SPDX-License-Identifier: GPL-2.0-or-later
// What a logbook entry's role means for the files.
#include "logbook/logbookentry.h"

namespace logbook {

bool isPilotInCommand(Role role) {
    return role == Role::Pic || role == Role::Solo || role == Role::Instructor;
}

} // namespace logbook
