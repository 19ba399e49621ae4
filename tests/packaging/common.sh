# Shared by the packaging checks: run from the project's root, with the
# build folder as first argument.
set -eu
build=${1:-build}
version=$(sed -n 's/^project(galvinor VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
checks=0

fail() {
    echo "$check_name: $*" >&2
    exit 1
}

expect_equal() {  # what, actual, expected
    checks=$((checks + 1))
    [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
}

expect_file() {
    checks=$((checks + 1))
    [ -f "$1" ] || fail "missing $1"
}

# The copyright file of the package, in Debian's machine-readable format:
# one paragraph for all files, under the licence of LICENSE, word for word.
expect_copyright() {  # file
    expect_file "$1"
    expect_equal "format of $1" "$(head -n 1 "$1")" \
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    paragraph=$(sed -n '/^Files: \*$/,/^$/p' "$1")
    expect_equal "copyright in $1" "$(printf '%s\n' "$paragraph" | sed -n 's/^Copyright: //p')" \
        "$(sed -n '1s/^Copyright (c) //p' LICENSE)"
    expect_equal "licence of $1" "$(printf '%s\n' "$paragraph" | sed -n 's/^License: //p')" Expat
    expect_equal "first line of the licence in $1" "$(printf '%s\n' "$paragraph" | sed -n '/^License:/{n;p;}')" \
        " Permission is hereby granted, free of charge, to any person obtaining a copy"
    # The licence's text is the field's continuation lines, a lone "." for
    # each empty line.
    expect_equal "text of the licence in $1" \
        "$(printf '%s\n' "$paragraph" | sed -n '/^License:/,$p' | sed -n 's/^ //p' | sed 's/^\.$//')" \
        "$(sed '1d' LICENSE | sed '/./,$!d')"
    expect_equal "$1 says where the character shapes come from" "$(grep -c 'xfonts-base' "$1")" 1
}

passed() {
    echo "$check_name: $checks checks passed"
}

[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }

# Looked at every tenth of a second, for at most $2 seconds (30 unless said).
wait_until() {  # condition, seconds
    tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        [ "$tries" -lt $((${2:-30} * 10)) ] || return 1
        sleep 0.1
    done
}

# The process running the executable $2 among the process $1 and its
# descendants, found by walking down from the check's own child: another
# GALVINOR running on the machine (a `make run` in another terminal, another
# build's tests) is never taken for it.
descendant_running() {  # root pid, executable
    pids=$1
    while [ -n "$pids" ]; do
        next=""
        for pid in $pids; do
            if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$2" ]; then
                echo "$pid"
                return 0
            fi
            next="$next $(ps -o pid= --ppid "$pid" | tr '\n' ' ')"
        done
        pids=$(echo $next)
    done
    return 1
}

# Whether that process has taken its terminal over (raw mode: no canonical
# input), which it does just before it draws its first screen.
took_terminal_over() {  # root pid, executable
    pid=$(descendant_running "$1" "$2") || return 1
    stty -F "$(readlink "/proc/$pid/fd/0")" -a 2>/dev/null | grep -q -- '-icanon'
}

# A scratch folder $work for the check, removed at its end with the run of
# start_make_run if that is still going.
use_work_dir() {
    work=$(mktemp -d)
    runner=""
    trap 'if [ -n "$runner" ]; then kill "$runner" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
}

# `make run` on a terminal of its own from script(1), in the background: the
# keys go to it through a FIFO on descriptor 3, its screen to $work/screen,
# and $runner is its PID, the root of the only processes the check knows.
# It is stopped after $1 seconds.
start_make_run() {  # seconds, make's arguments
    seconds=$1
    shift
    mkfifo "$work/keys"
    env -u GALVINOR_LPT1 timeout "$seconds" script -qfec "make --no-print-directory run $*" /dev/null \
        <"$work/keys" >"$work/screen" 2>&1 &
    runner=$!
    exec 3>"$work/keys"
}

# No more keys; the run must then end, and end well.
end_make_run() {
    exec 3>&-
    status=0
    wait "$runner" || status=$?
    runner=""
    [ "$status" -eq 0 ] || { tr -d '\033' <"$work/screen" | tail -c 2000 >&2; fail "make run failed (status $status)"; }
}
