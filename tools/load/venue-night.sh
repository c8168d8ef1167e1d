#!/usr/bin/env bash
# The full-size runs behind docs/reliability.md: a venue's night on one
# machine, with the real quorvod-server, SQLite and MariaDB.
#
#   tools/load/venue-night.sh BIN_DIR OUT_DIR [sqlite|mariadb|both] [RUN...]
#
# BIN_DIR holds quorvod-server, quorvod-load, quorvod-make-demo and
# libdsengine.so (a release build: build/bin). OUT_DIR gets the catalogues,
# each run's report (NAME.txt, NAME.json) and the server logs. RUN names
# some of the runs (terminals200 terminals1000 floods costly storm once);
# all of them by default. A MariaDB of its own is started in OUT_DIR on a
# free loopback port (mariadb-install-db, mariadbd) and stopped at the end.
set -euo pipefail

BIN=$(cd "${1:?BIN_DIR}" && pwd)
OUT=$(mkdir -p "${2:?OUT_DIR}" && cd "$2" && pwd)
BACKENDS=${3:-both}
shift $(( $# < 3 ? $# : 3 ))
RUNS=${*:-terminals200 terminals1000 floods costly storm once}

log() { printf '\033[1m[venue-night]\033[0m %s\n' "$*"; }

catalogue() {  # name songs
  if [ ! -f "$OUT/$1/catalogue.db" ]; then
    log "making the $2-song catalogue in $OUT/$1"
    QT_QPA_PLATFORM=offscreen "$BIN/quorvod-make-demo" "$OUT/$1" --songs "$2" --no-video \
      --no-photos >/dev/null
  fi
}
catalogue big 200000
catalogue demo 2000

MARIADB_PID=""
stop_mariadb() {
  if [ -n "$MARIADB_PID" ]; then
    kill "$MARIADB_PID" 2>/dev/null || true
    wait "$MARIADB_PID" 2>/dev/null || true
    MARIADB_PID=""
  fi
}
trap stop_mariadb EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# A private mariadbd with both catalogues, indexed as the SQLite ones.
start_mariadb() {
  local dir="$OUT/mariadb"
  rm -rf "$dir"
  mkdir -p "$dir"
  local user=()
  [ "$(id -u)" -eq 0 ] && user=(--user=root)
  mariadb-install-db --no-defaults --datadir="$dir/data" --auth-root-authentication-method=normal \
    --skip-test-db "${user[@]}" >"$dir/install.log" 2>&1
  MARIADB_PORT=$(free_port)
  mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/mariadb.sock" \
    --port="$MARIADB_PORT" --bind-address=127.0.0.1 --max-connections=2200 \
    --innodb-buffer-pool-size=256M --skip-log-bin --local-infile=1 "${user[@]}" \
    >"$dir/server.log" 2>&1 &
  MARIADB_PID=$!
  for _ in $(seq 100); do
    mariadb --socket="$dir/mariadb.sock" -uroot -e 'select 1' >/dev/null 2>&1 && break
    sleep 0.2
  done
  local sql="$dir/setup.sql"
  : >"$sql"
  for name in big demo; do
    sqlite3 -batch -noheader -separator $'\t' "$OUT/$name/catalogue.db" \
      'select SEX, SINGNAME, Path from singer' >"$dir/$name-singer.tsv"
    sqlite3 -batch -noheader -separator $'\t' "$OUT/$name/catalogue.db" \
      'select SINGID, SINGNAME, SINGER, TYPE, SONGLANGUAGE, FIRSTWORD, PATH1 from vodinfo' \
      >"$dir/$name-vodinfo.tsv"
    cat >>"$sql" <<SQL
create database ktv$name character set utf8mb4;
use ktv$name;
create table singer (SEX varchar(4) not null, SINGNAME varchar(20) not null unique,
  Path varchar(100) not null, key singer_sex (SEX));
create table vodinfo (SINGID int primary key, SINGNAME varchar(50) not null,
  SINGER varchar(20) not null, TYPE varchar(8) not null, SONGLANGUAGE varchar(8) not null,
  FIRSTWORD varchar(50) not null, PATH1 varchar(100) not null,
  key vodinfo_singer (SINGER, SINGNAME), key vodinfo_type (TYPE, SINGNAME, SINGER),
  key vodinfo_language (SONGLANGUAGE, SINGNAME, SINGER),
  key vodinfo_firstword (FIRSTWORD, SINGNAME, SINGER));
load data local infile '$dir/$name-singer.tsv' into table singer character set utf8mb4
  fields terminated by '\t' escaped by '';
load data local infile '$dir/$name-vodinfo.tsv' into table vodinfo character set utf8mb4
  fields terminated by '\t' escaped by '';
grant select on ktv$name.* to 'ktv'@'127.0.0.1';
grant insert, create, alter, index on ktv$name.roomcall to 'ktv'@'127.0.0.1';
SQL
  done
  mariadb --socket="$dir/mariadb.sock" -uroot \
    -e "create user 'ktv'@'127.0.0.1' identified by 'ktv-night'"
  mariadb --socket="$dir/mariadb.sock" -uroot --local-infile=1 <"$sql"
}

# One run: NAME CATALOGUE LOAD-OPTIONS... ; the server is started by the tool.
run() {
  local name=$1 which=$2
  shift 2
  local db=()
  if [ "$BACKEND" = sqlite ]; then
    db=(--db "$OUT/$which/catalogue.db")
  else
    db=(--mariadb "mariadb://ktv:ktv-night@127.0.0.1:$MARIADB_PORT/ktv$which")
    set -- "$@" --mariadb
  fi
  log "$BACKEND $name: quorvod-load $*"
  local status=0
  "$BIN/quorvod-load" "$@" --json "$OUT/$BACKEND-$name.json" -- "$BIN/quorvod-server" "${db[@]}" \
    --port 0 --bind 127.0.0.1 --log "$OUT/$BACKEND-$name.log" "${SERVER_ARGS[@]}" \
    >"$OUT/$BACKEND-$name.txt" 2>&1 || status=$?
  cat "$OUT/$BACKEND-$name.txt"
  echo "exit status $status" >>"$OUT/$BACKEND-$name.txt"
}

wants() { [[ " $RUNS " == *" $1 "* ]]; }

for BACKEND in sqlite mariadb; do
  [ "$BACKENDS" = both ] || [ "$BACKENDS" = "$BACKEND" ] || continue
  [ "$BACKEND" = mariadb ] && start_mariadb
  SERVER_ARGS=()
  if wants terminals200; then
    run terminals200 big --terminals 200 --seconds 60 --ramp-ms 10000 --interval-ms 2000 \
      --baseline-seconds 30
  fi
  if wants terminals1000; then
    run terminals1000 demo --terminals 1000 --seconds 60 --ramp-ms 20000 --interval-ms 2000
  fi
  if wants floods; then
    for flood in idle half-header trickle big-header; do
      run "flood-$flood" big --terminals 50 --seconds 30 --ramp-ms 2000 --interval-ms 2000 \
        --baseline-seconds 15 --flood "$flood" --flood-connections 600
    done
  fi
  if wants costly; then
    run costly big --terminals 50 --seconds 60 --ramp-ms 2000 --interval-ms 2000 \
      --baseline-seconds 15 --flood costly --flood-connections 20
    # The memory figure of docs/server.md: a full venue and the costliest
    # statements at once.
    run costly1000 demo --terminals 1000 --seconds 60 --ramp-ms 20000 --interval-ms 2000 \
      --flood costly --flood-connections 20
  fi
  if wants storm; then
    run storm big --terminals 200 --seconds 5 --ramp-ms 10000 --start-only
  fi
  if wants once; then
    run once-killed big --terminals 50 --seconds 60 --ramp-ms 2000 --interval-ms 500 \
      --room-percent 20 --kill-every 10 --allow-errors
    run once-stalled big --terminals 50 --seconds 90 --ramp-ms 2000 --interval-ms 500 \
      --room-percent 20 --stall-every 30 --stall-ms 35000 --allow-errors
  fi
  stop_mariadb
done
log "reports in $OUT"
