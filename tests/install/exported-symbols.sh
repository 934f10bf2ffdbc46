#!/bin/sh
# The dynamic symbols a libnexal.so defines (nm -D --defined-only) are
# exactly the functions its header declares: no entry missing, nothing of
# the engine or of the standard library's templates exported besides.
#   exported-symbols.sh CC LIBRARY HEADER [COMPILER OPTIONS...]
# (the options give the folder of nexal_version.h where it is not the
# header's own).
set -eu
cc=$1 library=$2 header=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The header's declarations as the C compiler reads them: -aux-info writes
# every prototype with the file and line it stands in.
"$cc" -x c -std=c99 -fsyntax-only -aux-info "$work/prototypes" "$@" "$header"
grep -E '/nexal(_version)?\.h:[0-9]+:' "$work/prototypes" |
  sed 's/^.*[ *]\([A-Za-z_][A-Za-z0-9_]*\) (.*$/\1/' | sort > "$work/declared"
[ -s "$work/declared" ] || { echo "no declaration read from $header"; exit 1; }

nm -D --defined-only "$library" | awk '{ print $NF }' | sed 's/@.*//' | sort > "$work/exported"

if ! cmp -s "$work/declared" "$work/exported"; then
  echo "$library exports other symbols than $header declares"
  echo "(< declared only, > exported only):"
  diff "$work/declared" "$work/exported" | grep '^[<>]' | head -40
  exit 1
fi
echo "$library: the $(wc -l < "$work/declared") entries of $(basename "$header"), nothing else"
