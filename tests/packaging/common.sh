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
