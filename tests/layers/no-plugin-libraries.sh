#!/bin/sh
# Fails when one of the given files loads GDAL or Cairo: among the libraries
# it needs (readelf -d: NEEDED) or, through them, among all the loader
# opens for it (ldd). The plugins of export/plugins are the only files that
# may.
#   no-plugin-libraries.sh FILE...
set -eu
status=0
for file in "$@"; do
  needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || { echo "$file: readelf shows no NEEDED entry"; status=1; continue; }
  for library in $needed $(ldd "$file" | awk '{ print $1 }'); do
    case $library in
      libgdal.so*|libcairo.so*) echo "$file loads $library"; status=1 ;;
    esac
  done
done
exit $status
