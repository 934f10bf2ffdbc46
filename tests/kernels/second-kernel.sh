#!/usr/bin/env bash
# Runs the engine's tests (ctest label engine: the whole runs and every
# output) a second time under another OpenBLAS kernel than the first run's.
# The last bits of a BLAS result follow the kernel OpenBLAS picks for the
# processor (or the one OPENBLAS_CORETYPE names); a test that compares such
# bits with a stored file passes on some machines and fails on others. Under
# two kernels it fails everywhere.
#   second-kernel.sh BUILD [JOBS]
# The second kernel is the first of Haswell, SkylakeX, Sandybridge that this
# processor can run (its instructions are in /proc/cpuinfo) and that is not
# the kernel of the first run; where none is (another architecture, a BLAS
# that is not OpenBLAS), one line says so and nothing runs. Left out of the
# second run: OutputSafety, which kills runs and fails their writes and
# compares the files left with the ones before, never a number with a stored
# one (80 s of the label's time).
set -euo pipefail
build=${1:?usage: second-kernel.sh BUILD [JOBS]}
jobs=${2:-$(nproc)}

current=$("$build/bin/nexal-blas-core" 2>/dev/null || true)
if [ -z "$current" ]; then
  echo "check-kernel: the BLAS is not OpenBLAS; the second kernel's run is left out"
  exit 0
fi
flags=$(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null || true)
has() { for f in "$@"; do [[ " $flags " == *" $f "* ]] || return 1; done; }

second=
for candidate in Haswell SkylakeX Sandybridge; do
  case $candidate in
  Haswell) has avx2 fma || continue ;;
  SkylakeX) has avx512f avx512bw avx512dq avx512vl || continue ;;
  Sandybridge) has avx || continue ;;
  esac
  if [ "${candidate,,}" != "${current,,}" ]; then
    second=$candidate
    break
  fi
done
if [ -z "$second" ]; then
  echo "check-kernel: no second OpenBLAS kernel for this processor (first: $current); not run"
  exit 0
fi
echo "check-kernel: the engine tests again with OPENBLAS_CORETYPE=$second (first run: $current)"
cd "$build"
OPENBLAS_CORETYPE=$second ctest -L engine -E '^OutputSafety\.' --output-on-failure -j "$jobs"
