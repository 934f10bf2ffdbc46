#!/usr/bin/env bash
# End to end through nexal-mpi (MUMPS over MPI processes) on generated
# connected networks (the networks of bench/sparse-end-to-end.sh: NP/5
# sessions of 8 to 12 points, 30 % relative, noise 0.85, seed 1), with 1, 2
# and 4 processes on this machine (oversubscribed beyond its cores, shared
# memory transport only), and nexal's single-machine sparse path beside them.
# One line per case: wall time (mpirun, /usr/bin/time), the time of every
# phase (NEXAL_PHASE_TIMES=1, rank 0), MUMPS's figures (entries of the factor,
# flops, memory it reports) and the peak resident memory of every rank
# (VmHWM). The one-process case runs MUMPS too (NEXAL_MPI_SOLVER=mumps).
#
#   bench/mpi-end-to-end.sh [BUILD_DIR]
# Environment: SIZES (default "20000 100000"), PROCESSES (default "1 2 4"),
# WORK (folder for the networks, default a temporary one, removed at the end
# unless KEEP=1), TIMEOUT (seconds per run, default 1800).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
sizes=${SIZES:-"20000 100000"}
processes=${PROCESSES:-"1 2 4"}
limit=${TIMEOUT:-1800}
[ -x /usr/bin/time ] || { echo "mpi-end-to-end.sh: /usr/bin/time is missing (package time)" >&2; exit 1; }
bin=$build/bin
work=${WORK:-$(mktemp -d)}
[ -n "${KEEP:-}" ] || [ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
echo "# $(date -u '+%F %T UTC') $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| NP | run | wall s | phases s (rank 0) | solver | peak MB per rank |"
echo "|---|---|---|---|---|---|"
for np in $sizes; do
  dir=$work/connected-$np
  if [ ! -f "$dir/NET.EIN" ]; then
    mkdir -p "$dir"
    "$bin/nexal-netgen" --out "$dir" --points "$np" --sessions $((np / 5)) --min-size 8 \
        --max-size 12 --seed 1 --noise-factor 0.85 --relative-share 0.3 > /dev/null
  fi
  for p in sparse $processes; do
    rm -f "$dir"/NET.EINNEXAL.* "$dir/NET.AUS"
    if [ "$p" = sparse ]; then
      label="nexal (CHOLMOD)"
      command=("$bin/nexal")
    else
      label="nexal-mpi $p proc"
      command=(mpirun --oversubscribe --mca btl self,vader -np "$p" "$bin/nexal-mpi")
    fi
    status=0
    (cd "$dir" && NEXAL_MPI_SOLVER=mumps NEXAL_PHASE_TIMES=1 timeout "$limit" /usr/bin/time -v \
        "${command[@]}" --quiet --solver sparse NET.EIN NET.AUS > /dev/null 2> run.err) || status=$?
    if [ "$status" -ne 0 ]; then
      echo "| $np | $label | failed ($status, load $(cut -d' ' -f1 /proc/loadavg)) | $(grep -v '^\s' "$dir/run.err" | tail -1) | | |"
      continue
    fi
    [ -f "$dir/NET.AUS.$p" ] || cp "$dir/NET.AUS" "$dir/NET.AUS.$p"
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$dir/run.err")
    phases=$(awk '/^nexal phase/ { name = $3; for (i = 4; i < NF - 1; ++i) name = name "_" $i; printf "%s %s; ", name, $(NF - 1) }' "$dir/run.err")
    figures=$(sed -n 's/^nexal sparse solver: //p' "$dir/run.err")
    if [ "$p" = sparse ]; then
      peaks=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$dir/run.err")
    else
      peaks=$(awk '/^nexal-mpi rank/ { printf "%s%.0f", sep, $(NF - 1); sep = " / " }' "$dir/run.err")
    fi
    echo "| $np | $label | $wall | $phases | $figures | $peaks |"
  done
  # Every run of this size gave the same report as the single-machine one
  # to its printed digits? (cmp first; the tolerance is the tests' business.)
  for p in $processes; do
    [ -f "$dir/NET.AUS.$p" ] && ! cmp -s "$dir/NET.AUS.sparse" "$dir/NET.AUS.$p" \
        && echo "# NP $np: the report of $p processes differs in bytes from nexal's (see the tests' digit tolerance)"
  done
  rm -f "$dir"/NET.AUS.*
done
echo "# done $(date -u '+%T UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
