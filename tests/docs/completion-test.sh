#!/usr/bin/env bash
# The bash completion of nexal, nexal-sinex and nexal-combine, as a shell
# with the bash-completion package uses it: each case is a command line
# typed up to the cursor and the words the completion must offer (all of
# them, in any order) or must not.
#   completion-test.sh BINDIR COMPLETIONDIR
# BINDIR holds the programs (their --help is the list of options);
# COMPLETIONDIR the completion files, one per program.
set -uo pipefail

bindir=$(cd "$1" && pwd) || exit 1
completions=$(cd "$2" && pwd) || exit 1
framework=/usr/share/bash-completion/bash_completion
if [ ! -r "$framework" ]; then
    echo "completion-test: $framework not found: install bash-completion (scripts/install-deps.sh)" >&2
    exit 1
fi
# shellcheck disable=SC1090
source "$framework"
for program in nexal nexal-sinex nexal-combine; do
    # shellcheck disable=SC1090
    source "$completions/$program"
done
export PATH="$bindir:$PATH"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/weeks"
touch "$work/a.snx" "$work/b.snx.gz" "$work/notes.txt" "$work/net.png" "$work/net.EIN"
cd "$work" || exit 1

# The words offered for the command line $1 (the cursor at its end; a line
# ending in a blank completes a new word), one per line, sorted.
complete_line() {
    local line=$1
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    local function
    function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
    printf '%s\n' "${COMPREPLY[@]}" | sed 's:/$::' | sort
}

failures=0
# line | words that must be offered | words that must not
cases=(
    "nexal --sol|--solver|"
    "nexal --solver |auto dense sparse|"
    "nexal --cofactor n|none|"
    "nexal --output-pairs r|rejected|all none"
    "nexal --threads |auto 1 2 3 4|"
    "nexal --sinex-c|--sinex-covariance|--sinex"
    "nexal --plot |net.png weeks|notes.txt a.snx"
    "nexal --variance-components |all type session notes.txt|"
    "nexal |net.EIN notes.txt|--solver"
    "nexal-sinex --rem|--remove-constraints|"
    "nexal-sinex --|--apriori-session --to --from --progress --help --version|--solver"
    "nexal-sinex -o |weeks|a.snx notes.txt"
    "nexal-sinex -o str1 |a.snx b.snx.gz weeks|notes.txt net.png"
    "nexal-combine --file-helmert |none translation 7|"
    "nexal-combine --no|--no-tests --no-plots|"
    "nexal-combine --variance-components |none session|notes.txt"
    "nexal-combine --out |weeks|a.snx"
)
for case in "${cases[@]}"; do
    IFS='|' read -r line wanted unwanted <<<"$case"
    offered=$(complete_line "$line")
    for word in $wanted; do
        if ! grep -qxF -- "$word" <<<"$offered"; then
            echo "FAIL '$line': '$word' not offered; offered: $(echo $offered)"
            failures=$((failures + 1))
        fi
    done
    for word in $unwanted; do
        if grep -qxF -- "$word" <<<"$offered"; then
            echo "FAIL '$line': '$word' offered; offered: $(echo $offered)"
            failures=$((failures + 1))
        fi
    done
done
[ "$failures" -eq 0 ] && echo "completion-test: ${#cases[@]} command lines completed as expected"
exit $((failures > 0))
