#!/usr/bin/env bash
# The six language workloads of bench/workloads/, each the same algorithm at
# the same size in QUELM, Lua 5.4 (globals and locals), Python 3 (work
# inside functions), yabasic and brandy, each printing one checksum.
#
#   bash bench/workloads.sh BUILD          the table: best of three runs,
#                                          seconds, ratios to quelm, targets
#   bash bench/workloads.sh --check QUELM QUELM87
#                                          small sizes: both builds must give
#                                          Python's checksums (a ctest case)
#
# Each workload file holds @N@ where its size goes (brandy's also @OUT@,
# the file its checksum is written to with BPUT#). QUELM text goes in on
# standard input, followed by RUN; the checksum is the line RUN prints.
# A time whose checksum differs from quelm's is refused.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dir="$here/workloads"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Debian's interpreters (scripts/install-bench-peers) by their installed
# paths: a version manager's shim first on PATH would be another build,
# with a start-up of its own in every time.
python=/usr/bin/python3
lua=/usr/bin/lua5.4

workloads=(loop fib strings sort calls reals)
# Sizes that give quelm at least half a second.
declare -A big=([loop]=40000000 [fib]=33 [strings]=15000000 [sort]=5500 [calls]=4000000 [reals]=25000000)
declare -A small=([loop]=1000 [fib]=15 [strings]=2000 [sort]=60 [calls]=500 [reals]=1000)

# checksum TARGET WORKLOAD SIZE: runs once, prints the checksum.
checksum() {
  local target=$1 w=$2 n=$3 src
  case $target in
    quelm | quelm87)
      src="$work/$w.txt"
      { sed "s/@N@/$n/" "$dir/$w.qlm"; echo run; } > "$src"
      "${bin[$target]}" /N < "$src" | tr -d '\r' | sed -n '/^run$/{n;p;q}' ;;
    lua-globals) sed "s/@N@/$n/" "$dir/$w.lua" > "$work/$w.lua"; "$lua" "$work/$w.lua" ;;
    lua-locals) sed "s/@N@/$n/" "$dir/${w}_local.lua" > "$work/${w}_local.lua"; "$lua" "$work/${w}_local.lua" ;;
    python) sed "s/@N@/$n/" "$dir/$w.py" > "$work/$w.py"; "$python" "$work/$w.py" ;;
    yabasic) sed "s/@N@/$n/" "$dir/$w.yab" > "$work/$w.yab"; yabasic "$work/$w.yab" ;;
    brandy)
      rm -f "$work/$w.out"
      sed "s/@N@/$n/; s|@OUT@|$work/$w.out|" "$dir/$w.bbc" > "$work/$w.bbc"
      SDL_VIDEODRIVER=dummy brandy -quit "$work/$w.bbc" > /dev/null 2>&1 || true
      tr -d '\r\n ' < "$work/$w.out" 2>/dev/null; echo ;;
  esac
}

if [ "${1:-}" = "--check" ]; then
  declare -A bin=([quelm]=$2 [quelm87]=$3)
  failed=0
  for w in "${workloads[@]}"; do
    want=$(checksum python "$w" "${small[$w]}")
    for t in quelm quelm87; do
      got=$(checksum "$t" "$w" "${small[$w]}")
      if [ "$got" != "$want" ]; then
        echo "$w ($t): checksum $got, Python $want"
        failed=1
      fi
    done
  done
  exit $failed
fi

build=${1:?usage: workloads.sh BUILD | --check QUELM QUELM87}
declare -A bin=([quelm]="$build/bin/quelm" [quelm87]="$build/bin/quelm87")
targets=(quelm quelm87 lua-globals lua-locals python yabasic brandy)
available() {
  case $1 in
    quelm | quelm87) [ -x "${bin[$1]}" ] ;;
    lua-*) [ -x "$lua" ] ;;
    python) [ -x "$python" ] ;;
    *) command -v "$1" > /dev/null ;;
  esac
}

# best TARGET WORKLOAD: the best of three times in seconds, or "-" (missing
# interpreter) or "checksum" (refused).
best() {
  local t=$1 w=$2 n=${big[$2]} b="" s e sum
  available "$t" || { echo "-"; return; }
  for _ in 1 2 3; do
    s=$(date +%s.%N)
    sum=$(checksum "$t" "$w" "$n")
    e=$(date +%s.%N)
    if [ "$sum" != "${reference[$w]}" ]; then echo "checksum"; return; fi
    b=$(echo "$e - $s" | bc -l | awk -v b="$b" '{ if (b == "" || $1 < b) print $1; else print b }')
  done
  printf '%.3f\n' "$b"
}

echo "## language workloads (seconds, best of three; ratio = target time / quelm time)"
echo
printf '| workload | size |'; for t in "${targets[@]}"; do printf ' %s |' "$t"; done; echo ' targets met |'
printf '|---|---|'; for _ in "${targets[@]}"; do printf -- '---|'; done; echo '---|'
declare -A reference
for w in "${workloads[@]}"; do
  reference[$w]=$(checksum quelm "$w" "${big[$w]}")
  declare -A time=()
  for t in "${targets[@]}"; do time[$t]=$(best "$t" "$w"); done
  q=${time[quelm]}
  printf '| %s | %s |' "$w" "${big[$w]}"
  for t in "${targets[@]}"; do
    v=${time[$t]}
    if [[ $t != quelm && $v =~ ^[0-9] && $q =~ ^[0-9] ]]; then
      printf ' %s (%.2f) |' "$v" "$(echo "$v / $q" | bc -l)"
    else
      printf ' %s |' "$v"
    fi
  done
  met=""
  ratio() { echo "${time[$1]} / $q" | bc -l; }
  check() {  # check TARGET OP LIMIT LABEL
    local v=${time[$1]}
    if [[ $v =~ ^[0-9] && $q =~ ^[0-9] ]]; then
      if (( $(echo "$(ratio "$1") $2 $3" | bc -l) )); then met+=" $4:yes"; else met+=" $4:NO"; fi
    fi
  }
  check python '>=' 5 "5x-python"
  check yabasic '>=' 5 "5x-yabasic"
  check brandy '>=' 5 "5x-brandy"
  check lua-globals '>' 1 "lua-globals"
  check lua-locals '>=' 0.5 "lua-locals/2"
  echo "${met} |"
done
