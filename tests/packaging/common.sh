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

passed() {
    echo "$check_name: $checks checks passed"
}

[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
