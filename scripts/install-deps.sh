#!/usr/bin/env bash
# Installs the Debian packages NEXAL needs when they are missing. As root it
# runs apt-get; otherwise it prints the one command to run.
#   scripts/install-deps.sh          everything (make build, make check)
#   scripts/install-deps.sh demo     only what the library and the
#                                    command-line programs need (make demo)
# With NEXAL_SKIP_DEPS=1 it only names what is missing (`NEXAL_SKIP_DEPS=1
# make build` builds with the packages there are, leaving out the optional
# parts whose packages are missing).
set -euo pipefail

# The engine library, nexal, nexal-sinex and the Python module nexal (the
# plot's labels are drawn in DejaVu Sans; map grids and geoid heights are
# PROJ's, with its data package for the frames and the EGM96 grid; the
# GeoPackage output is GDAL's).
demo_packages=(
  build-essential cmake
  libopenblas-dev liblapacke-dev zlib1g-dev
  libsuitesparse-dev
  libcairo2-dev nlohmann-json3-dev libfmt-dev fonts-dejavu-core
  libproj-dev proj-data pkgconf
  libgdal-dev
  python3-dev python3-numpy pybind11-dev
)
# The tests, benchmarks, nexal-mpi, the front end, the sanitizer and fuzz
# trees; ccache for rebuilds in other trees and clones; groff and
# bash-completion for the tests of the manual pages and the completion;
# lintian for `make check-package`.
check_packages=(
  libgtest-dev libbenchmark-dev
  libmumps-seq-dev
  libmumps-dev libopenmpi-dev openmpi-bin
  librsvg2-bin proj-bin
  qt6-base-dev libboost-dev
  python3-pybind11 python3-pytest
  clang-14 libclang-rt-14-dev
  xvfb xauth
  time
  ccache
  groff-base bash-completion
  lintian
)

case "${1:-all}" in
demo) packages=("${demo_packages[@]}") ;;
all) packages=("${demo_packages[@]}" "${check_packages[@]}") ;;
*)
  echo "usage: install-deps.sh [demo]" >&2
  exit 2
  ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "${NEXAL_SKIP_DEPS:-0}" = 1 ]; then
  # The build goes on with what is there; the configure leaves out what
  # needs a missing package and says so at the end.
  echo "install-deps: missing ${missing[*]}; not installed (NEXAL_SKIP_DEPS=1)"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: missing packages; run:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
