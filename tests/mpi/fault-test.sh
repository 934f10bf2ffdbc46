#!/usr/bin/env bash
# Fault test of nexal-mpi: a worker rank killed by SIGKILL while the
# distributed factorization runs (test hook NEXAL_MPI_FAULT=kill:1).
# Expected: mpirun ends every process and fails; rank 0 says why on standard
# error; the report holds the part written before the network adjustment (a
# prefix of the complete report); the exchange file of an earlier run is
# left as it was and no other file (no temporary one) is left behind.
#
#   fault-test.sh NEXAL_MPI NEXAL MPIEXEC SET WORKDIR
set -euo pipefail
nexal_mpi=$1
nexal=$2
mpiexec=$3
set_dir=$4
work=$5
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

fail() { echo "fault-test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/complete" "$work/killed"
cp "$set_dir"/*.EIN "$set_dir"/*.KOO "$set_dir"/*.KOV "$work/complete/"
cp "$set_dir"/*.EIN "$set_dir"/*.KOO "$set_dir"/*.KOV "$work/killed/"
(cd "$work/complete" && "$nexal" --quiet --solver sparse NET.EIN NET.AUS 2> /dev/null) \
    || fail "the complete run failed"

# An exchange file of an earlier run, which the killed run must not touch.
echo "previous exchange file" > "$work/killed/NET.EINNEXAL.TRV"
cp "$work/killed/NET.EINNEXAL.TRV" "$work/previous.TRV"
# The files expected afterwards: those of before and the report.
{ (cd "$work/killed" && ls); echo NET.AUS; } | sort > "$work/before.list"

status=0
(cd "$work/killed" && NEXAL_MPI_FAULT=kill:1 "$mpiexec" --oversubscribe --mca btl self,vader \
    -np 2 "$nexal_mpi" --quiet --solver sparse NET.EIN NET.AUS > /dev/null 2> ../errors.txt) \
    || status=$?
[ "$status" -ne 0 ] || fail "mpirun exited with 0 although rank 1 was killed"
grep -q "^nexal-mpi: the computation stopped: the MPI job is ending" "$work/errors.txt" \
    || fail "no message of rank 0: $(cat "$work/errors.txt")"

report=$work/killed/NET.AUS
size=$(wc -c < "$report")
[ "$size" -gt 0 ] || fail "the report is empty"
[ "$size" -lt "$(wc -c < "$work/complete/NET.AUS")" ] || fail "the report is complete"
cmp -s -n "$size" "$report" "$work/complete/NET.AUS" \
    || fail "the report is not the beginning of the complete report"
cmp -s "$work/killed/NET.EINNEXAL.TRV" "$work/previous.TRV" \
    || fail "the earlier exchange file was changed"
(cd "$work/killed" && ls) | sort | diff "$work/before.list" - > /dev/null \
    || fail "files were left behind: $( (cd "$work/killed" && ls) | sort | diff "$work/before.list" - )"
echo "fault-test: mpirun exit status $status, report cut at $size bytes, exchange file untouched"
