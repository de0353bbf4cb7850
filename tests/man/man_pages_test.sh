#!/bin/sh
# Checks the built man pages against the programs they describe:
#   - each page renders without a warning;
#   - each line a tool prints when it cannot open its device, and its status,
#     are in the tool's page; a tool whose synopsis takes no arguments really
#     ignores them;
#   - the usage a tool prints on a wrong command line agrees with its synopsis
#     (the same number of arguments) and is in its page;
#   - every verb `pacsim --help` lists has a synopsis line and a subsection in
#     pacsim.1, with every option `pacsim help VERB` lists, and the synopsis
#     names no verb pacsim does not know.
# The tools run on pacsim's build of libslotio.so.0: without a pacsim they
# see every device missing, under `pacsim run` a controller.
#
#   - `cmake --install` of each package's component puts its pages, and no
#     other, in share/man/man1.
#
# man_pages_test.sh SCDOC MAN_DIR TOOLS_BIN_DIR PACSIM EXAMPLES_DIR BUILD_DIR MANDIR COMPONENT/PAGE...
# SCDOC is empty when the build found no scdoc: the pages were not built.
# MANDIR is the install folder of the man pages under the prefix (share/man).
set -u

absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
scdoc=$1
man_dir=$(absolute "$2") sim_bin=$(absolute "$3") pacsim=$(absolute "$4") examples=$(absolute "$5")
build=$(absolute "$6") mandir=$7
shift 7
component_pages=$*
set -- $(printf '%s\n' $component_pages | sed 's|.*/||')

if [ -z "$scdoc" ]; then
    if [ -n "${CI:-}" ]; then
        echo "FAIL: scdoc was not found when the build was configured: the man pages are not built" >&2
        exit 1
    fi
    echo "SKIP: scdoc was not found when the build was configured (apt-get install scdoc)"
    exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/slotio-man.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# One space for every run of blanks and line ends: text wrapped on the page
# and a tool's line compare alike.
flat() { tr -s ' \t\n' '   '; }

# The page as plain text, on long lines and without hyphenation.
text() { groff -t -man -Tascii -rLL=200n -rHY=0 -P-cbou "$man_dir/$1.1" 2>/dev/null; }

# One section of the page (NAME, SYNOPSIS, ...), flattened.
section() {
    text "$1" | awk -v name="$2" '
        /^[A-Z][A-Z ]*$/ { inside = ($0 == name); next }
        inside' | flat
}

# Is TEXT (flattened) in the section?
in_section() { section "$1" "$2" | grep -qF -- "$(printf '%s' "$3" | flat)"; }

# The words after the program's name on its synopsis lines, one line each.
synopsis_args() { text "$1" | awk '/^SYNOPSIS$/ { s = 1; next } /^[A-Z]/ { s = 0 } s && NF { $1 = ""; sub(/^ /, ""); print }'; }

# Runs a tool on pacsim's build of the library with no pacsim to reach;
# stdout to $tmp/out.
without_pacsim() {
    (cd "$tmp/empty" && PACSIM_SOCKET=$tmp/no-pacsim.sock LD_LIBRARY_PATH="$build/lib/pacsim" \
        "$sim_bin/$@" >"$tmp/out" 2>/dev/null)
}

# Runs it under `pacsim run` on a controller with every device present.
under_pacsim() {
    (cd "$tmp/empty" && "$pacsim" run "$examples/fixtures.toml" -- "$sim_bin/$@" >"$tmp/out" 2>/dev/null)
}

mkdir -p "$tmp/empty"

# Every page renders without a warning.
for page in "$@"; do
    f=$man_dir/$page.1
    if [ ! -f "$f" ]; then
        fail "$page: $f was not built"
        continue
    fi
    if command -v groff >/dev/null 2>&1; then
        warnings=$(groff -t -man -ww -z "$f" 2>&1)
    else
        warnings=$(MANWIDTH=80 man --warnings -l "$f" 2>&1 >/dev/null)
    fi
    [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
done

# The tools without their devices: the line and the status are in the page.
for tool_args in "slot_tally" "fetch_id" "mram 0 0 0" "series_check" "tick_irq_test 1" "slotbus_test"; do
    tool=${tool_args%% *}
    case " $* " in *" $tool "*) ;; *) fail "no man page listed for $tool"; continue ;; esac
    without_pacsim $tool_args
    status=$?
    line=$(head -n 1 "$tmp/out")
    [ -n "$line" ] || { fail "$tool printed nothing without its device"; continue; }
    in_section "$tool" OUTPUT "\"$line\"" ||
        fail "$tool.1: OUTPUT does not name the line \"$line\" it prints without its device"
    section "$tool" "EXIT STATUS" | grep -qw -- "$status" ||
        fail "$tool.1: EXIT STATUS does not name $status, its status without its device"
    # A synopsis without arguments: an argument changes nothing.
    if [ -z "$(synopsis_args "$tool")" ]; then
        without_pacsim "$tool" extra
        [ $? -eq "$status" ] && [ "$(head -n 1 "$tmp/out")" = "$line" ] ||
            fail "$tool.1: the synopsis takes no arguments, but $tool answers an argument differently"
    fi
done

# The usage a tool prints for a wrong command line: every line is in its
# page, and its example takes as many arguments as the synopsis.
usage_agrees() { # TOOL SECTION: its usage in $tmp/out, shown in SECTION of its page
    tool=$1 where=$2
    [ -s "$tmp/out" ] || { fail "$tool printed no usage"; return; }
    while IFS= read -r l; do
        in_section "$tool" "$where" "$l" || fail "$tool.1: $where does not show the usage line \"$l\""
    done <"$tmp/out"
    synopsis_words=$(synopsis_args "$tool" | head -n 1 | wc -w)
    grep -oE "\./$tool( [^ ]+)*" "$tmp/out" | while read -r example; do
        set -- $example
        [ $(($# - 1)) -eq "$synopsis_words" ] ||
            echo "$tool.1: the synopsis takes $synopsis_words arguments, the usage example \"$example\" $(($# - 1))"
    done >"$tmp/mismatch"
    [ -s "$tmp/mismatch" ] && fail "$(cat "$tmp/mismatch")"
}
for args in "" "1 2" "-1" "x"; do
    without_pacsim tick_irq_test $args
    [ $? -eq 255 ] || fail "tick_irq_test $args: not refused with status 255"
    usage_agrees tick_irq_test OUTPUT
done
under_pacsim mram 1
usage_agrees mram OUTPUT
without_pacsim fetch_id -h
usage_agrees fetch_id OPTIONS
for option in $(grep -oE '^-[a-z]' "$tmp/out"); do
    synopsis_args fetch_id | grep -qF -- "$option" || fail "fetch_id.1: the synopsis lacks $option of its help"
done
without_pacsim fetch_id -x
status=$?
line=$(tail -n 1 "$tmp/out")
in_section fetch_id OPTIONS "\"$line\"" || fail "fetch_id.1: OPTIONS does not name \"$line\""
section fetch_id "EXIT STATUS" | grep -qw -- "$status" || fail "fetch_id.1: EXIT STATUS lacks $status (unknown option)"

# pacsim: its verbs and their options.
"$pacsim" --help >"$tmp/help" || fail "pacsim --help failed"
verbs=$(awk '/^[A-Z][a-z ]*:$/ { v = ($0 == "Verbs:"); next } v && NF { print $1 }' "$tmp/help")
[ -n "$verbs" ] || fail "pacsim --help lists no verbs"
synopsis_args pacsim >"$tmp/pacsim-synopsis"
for verb in $verbs; do
    forms=$(awk -v v="$verb" '$1 == v' "$tmp/pacsim-synopsis")
    [ -n "$forms" ] || { fail "pacsim.1: no synopsis line for the verb $verb"; continue; }
    text pacsim | grep -qx "   $verb" || fail "pacsim.1: no subsection for the verb $verb"
    "$pacsim" help "$verb" >"$tmp/verb-help" || fail "pacsim help $verb failed"
    for option in $(awk '/^Options:$/ { o = 1; next } /^$/ { o = 0 } o' "$tmp/verb-help" |
        grep -oE -- '--[a-z][a-z-]*' | grep -vx -- --help); do
        printf '%s\n' "$forms" | grep -qF -- "[$option" ||
            fail "pacsim.1: the synopsis of $verb lacks $option, which pacsim help $verb lists"
    done
done
for word in $(awk '{ print $1 }' "$tmp/pacsim-synopsis"); do
    case $word in -*) continue ;; esac
    printf '%s\n' "$verbs" | grep -qx -- "$word" || fail "pacsim.1: the synopsis names $word, which is no verb of pacsim"
done
for option in $(awk '/^Options:$/ { o = 1; next } /^$/ { o = 0 } o' "$tmp/help" | grep -oE -- '-(-[a-z]+|[a-z])\b'); do
    grep -qE -- "(^| )$option( |$)" "$tmp/pacsim-synopsis" || fail "pacsim.1: the synopsis lacks $option"
done
"$pacsim" no-such-verb 2>"$tmp/err"
status=$?
hint=$(tail -n 1 "$tmp/err")
in_section pacsim OPTIONS "\"$hint\"" || fail "pacsim.1: OPTIONS does not name the hint \"$hint\""
section pacsim "EXIT STATUS" | grep -qw -- "$status" || fail "pacsim.1: EXIT STATUS lacks $status"

# Each package's component installs its pages, and only those.
for component in $(printf '%s\n' $component_pages | sed 's|/.*||' | sort -u); do
    prefix=$tmp/install-$component
    cmake --install "$build" --component "$component" --prefix "$prefix" >/dev/null ||
        { fail "cmake --install --component $component failed"; continue; }
    expected=$(printf '%s\n' $component_pages | sed -n "s|^$component/||p" | sort)
    installed=$(ls "$prefix/$mandir/man1" 2>/dev/null | sed 's|\.1\.gz$||' | sort)
    [ "$installed" = "$expected" ] ||
        fail "component $component installs the man pages [$(echo $installed)], not [$(echo $expected)]"
done

[ "$failures" -eq 0 ] || exit 1
echo "man pages agree with the programs: $*"
