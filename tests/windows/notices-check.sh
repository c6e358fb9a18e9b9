#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a staged Windows folder's notices: every file is one whose licences are
# known here and are in licences/, THIRD-PARTY.txt names every program, DLL,
# font and catalogue and every licence file (and names none that is missing),
# and each of its parts says its licence and how its source is had.
#   notices-check.sh STAGE
set -uo pipefail
stage=${1:?notices-check.sh STAGE}
failures=0
fail() {
    echo "notices-check: $*" >&2
    failures=$((failures + 1))
}

# The licence files that a file of the folder owes, apart from what it is.
owed() {
    case $1 in
    tmctl.exe)
        echo GPL-3.txt LGPL-2.1.txt libmodbus-copyright.txt gcc-copyright.txt \
            mingw-w64-copyright.txt cli11-copyright.txt nlohmann-json-copyright.txt \
            toml11-copyright.txt
        ;;
    tmconsole.exe)
        echo GPL-3.txt qcustomplot-copyright.txt LGPL-2.1.txt libmodbus-copyright.txt \
            gcc-copyright.txt mingw-w64-copyright.txt
        ;;
    Qt6*.dll | plugins/*/q*.dll) echo GPL-3.txt LGPL-3.txt qt6-base-copyright.txt ;;
    libstdc++-6.dll | libgcc_s_seh-1.dll) echo GPL-3.txt gcc-copyright.txt ;;
    libwinpthread-1.dll) echo mingw-w64-copyright.txt ;;
    fonts/wqy-microhei.ttc) echo Apache-2.0.txt wqy-microhei-copyright.txt ;;
    translations/qtbase_*.qm) echo GPL-3.txt qt6-translations-copyright.txt ;;
    qt.conf | THIRD-PARTY.txt | licences/*) ;;
    *) return 1 ;;
    esac
}

# The first words of each licence text as Debian's files have them; a package's
# copyright file must say whose it is.
heading_of() {
    case $1 in
    GPL-3.txt) echo "GNU GENERAL PUBLIC LICENSE" ;;
    LGPL-3.txt) echo "GNU LESSER GENERAL PUBLIC LICENSE" ;;
    LGPL-2.1.txt) echo "GNU LESSER GENERAL PUBLIC LICENSE" ;;
    Apache-2.0.txt) echo "Apache License" ;;
    esac
}

third_party=$stage/THIRD-PARTY.txt
[ -s "$third_party" ] || {
    echo "notices-check: no THIRD-PARTY.txt in $stage" >&2
    exit 1
}
# The files of the Files lines, without their notes in brackets.
named=$(sed -n 's/^  Files: *//p' "$third_party" | sed 's/([^)]*)//g; s/,/ /g' | tr ' ' '\n' |
    sed '/^$/d')

while IFS= read -r path; do
    file=${path#"$stage"/}
    if ! licences=$(owed "$file"); then
        fail "$file: no licence is known for it"
        continue
    fi
    for licence in $licences; do
        [ -s "$stage/licences/$licence" ] || fail "$file: licences/$licence is missing"
    done
    case $file in
    *.exe | *.dll | *.ttc | *.qm)
        grep -qxF -- "$file" <<<"$named" || fail "$file: THIRD-PARTY.txt does not name it"
        ;;
    esac
done < <(find "$stage" -type f | sort)

for named_file in $named; do
    [ -e "$stage/$named_file" ] || fail "THIRD-PARTY.txt names $named_file, which is not there"
done

while IFS= read -r licence; do
    [ -e "$stage/$licence" ] || fail "THIRD-PARTY.txt names $licence, which is not there"
done < <(grep -o 'licences/[A-Za-z0-9.+_-]*[A-Za-z0-9]' "$third_party" | sort -u)
for path in "$stage"/licences/*; do
    licence=${path#"$stage"/}
    grep -qF -- "$licence" "$third_party" || fail "THIRD-PARTY.txt does not name $licence"
    heading=$(heading_of "${licence#licences/}")
    if [ -n "$heading" ]; then
        grep -qF -- "$heading" <(head -5 "$path") ||
            fail "$licence does not begin as Debian's text does ($heading)"
    else
        grep -q "Copyright" "$path" || fail "$licence says no copyright"
    fi
done
grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$stage/licences/gcc-copyright.txt" 2>/dev/null ||
    fail "licences/gcc-copyright.txt lacks the GCC Runtime Library Exception"

# Each part: a line at the left margin after the first paragraph, then its
# Files, Licence and Source lines.
awk -v failures=0 '
    function close_part() {
        if (part != "" && (!files || !licence || !source)) {
            printf "notices-check: THIRD-PARTY.txt: \"%s\" lacks %s%s%s\n", part,
                files ? "" : "Files ", licence ? "" : "Licence ", source ? "" : "Source" > "/dev/stderr"
            failures++
        }
    }
    /^$/ { paragraph++; next }
    paragraph >= 2 && /^[^ ]/ {
        close_part(); part = $0; files = licence = source = 0
        if (part !~ /[0-9]/) { printf "notices-check: \"%s\" has no version\n", part > "/dev/stderr"; failures++ }
    }
    /^  Files:/ { files = 1 }
    /^  Licence:/ { licence = 1 }
    /^  Source:/ { source = 1 }
    END { close_part(); exit failures > 0 }
' "$third_party" || failures=$((failures + 1))

if [ "$failures" -ne 0 ]; then
    echo "notices-check: $failures findings in $stage" >&2
    exit 1
fi
echo "notices-check: $stage: $(find "$stage" -type f | wc -l) files, every licence there and named"
