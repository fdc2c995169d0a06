// SPDX-License-Identifier: GPL-2.0-or-later
// The former header of the local clock, which now lives in the time module: include that instead.
#pragma once

// Kept so that writers begun against this header build until they include records/time.h.
#include "records/time.h"
