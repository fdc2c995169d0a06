# SPDX-License-Identifier: GPL-2.0-or-later
# Windows: SQLite for kvbook.exe, compiled as a static library from the amalgamation sqlite3.c
# that .ci/windows.sh makes out of Debian's sqlite3 source package (apt-get source sqlite3, then
# its own "make sqlite3.c"; never kept in git). The target has the name that CMake's FindSQLite3
# gives the system's library on Linux, so kvbook links it the same way on both.

if(NOT KV_SQLITE_SOURCE_DIR OR NOT EXISTS "${KV_SQLITE_SOURCE_DIR}/sqlite3.c")
  message(FATAL_ERROR "KV_SQLITE_SOURCE_DIR must name a folder with SQLite's amalgamation "
                      "(sqlite3.c, sqlite3.h); .ci/windows.sh makes it from apt-get source sqlite3")
endif()

add_library(kv_sqlite3 STATIC "${KV_SQLITE_SOURCE_DIR}/sqlite3.c")
target_include_directories(kv_sqlite3 SYSTEM PUBLIC "${KV_SQLITE_SOURCE_DIR}")
# Threads are serialised by kvbook itself (one connection per run); no extension loading. The
# defaults stay SQLite's own, as in Debian's library (kvbook turns foreign keys on for its own
# connection), so that every other connection, the tests' included, behaves as on Linux.
target_compile_definitions(kv_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
set_target_properties(kv_sqlite3 PROPERTIES C_STANDARD 99)
add_library(SQLite::SQLite3 ALIAS kv_sqlite3)
