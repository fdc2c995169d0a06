// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook: the owner's archive of every record and download of the Korvane plus logger.
#include <cstdio>

#include "book/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::useBinaryConsole();
    return book::run(argc, argv, stdout, stderr);
}
