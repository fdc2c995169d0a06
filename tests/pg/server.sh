#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A throwaway PostgreSQL for the tests of kvbook's server store: `server.sh start DIR` makes a
# cluster in DIR from Debian's server binaries and starts it on a Unix socket in DIR only (no TCP),
# `server.sh stop DIR` stops it and removes DIR. The server refuses to run as root: as root it
# runs as the system user kvtest (made when missing). The tests connect to
# postgresql:///postgres?host=DIR&user=kvtest. Without server binaries, start says so and exits 0;
# the tests then skip.
set -euo pipefail
action=${1:?start or stop}
dir=${2:?the folder of the server}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "no PostgreSQL server binaries in /usr/lib/postgresql/*/bin; the server tests skip"
  exit 0
fi
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  id kvtest > /dev/null 2>&1 || useradd -r -M -d /nonexistent -s /usr/sbin/nologin kvtest
  as_user=(runuser -u kvtest --)
fi
case "$action" in
start)
  if [ -f "$dir/data/postmaster.pid" ]; then
    "${as_user[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop > /dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  # The socket's folder is open to the tests' user; the data folder is the server's own.
  chmod 755 "$dir"
  [ ${#as_user[@]} -eq 0 ] || chown kvtest "$dir"
  "${as_user[@]}" "$bin/initdb" -D "$dir/data" -U kvtest -A trust -E UTF8 --locale=C.UTF-8 \
    --no-sync > "$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log"; exit 1; }
  "${as_user[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
    -o "-k $dir -c listen_addresses= -c fsync=off -c max_connections=60" > /dev/null ||
    { cat "$dir/server.log"; exit 1; }
  echo "PostgreSQL ($bin) on the socket in $dir"
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then
    "${as_user[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop > /dev/null || true
  fi
  rm -rf "$dir"
  ;;
restart)
  "${as_user[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop > /dev/null || true
  "${as_user[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
    -o "-k $dir -c listen_addresses= -c fsync=off -c max_connections=60" > /dev/null
  ;;
*)
  echo "usage: server.sh start|stop|restart DIR" >&2
  exit 2
  ;;
esac
