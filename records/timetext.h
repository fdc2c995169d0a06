// SPDX-License-Identifier: GPL-2.0-or-later
// The former header of kvtrips' time texts, which now live in the time module: include that one.
#pragma once

// Kept, with the old unqualified names, so that writers begun against this header build until
// they include records/time.h and call records::isoTime, records::isoUtc, records::utcSeconds.
#include "records/time.h"

namespace trips {
using records::isoTime;
using records::isoUtc;
using records::utcSeconds;
} // namespace trips
