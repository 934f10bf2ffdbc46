#!/usr/bin/env bash
# Seed corpora of the fuzz targets, made from the sources and the test data:
#   make_seeds.sh SOURCE_DIR OUTPUT_DIR
# OUTPUT_DIR/record_format: every record format the engine writes with, each
#   followed by item bytes;
# OUTPUT_DIR/free_format_reader: every input file under tests/data behind a
#   plan of the readings its reader makes (counts, point lines, session
#   groups, path lines, covariance rows);
# OUTPUT_DIR/whole_run: every input set under tests/data and tests/data/bad
#   as one file: NET.EIN, then "@@ NAME" and the content of each other file;
# OUTPUT_DIR/sinex_reader: every SINEX fixture under tests/data/sinex;
# OUTPUT_DIR/geo_json_reader: the GeoJSON that NEXAL_CLI (third argument)
#   writes for each Earth-centred input set under tests/data;
# OUTPUT_DIR/results_file_reader: the results file it writes for each set,
#   for the example network with a map grid (--crs), and the files of the
#   first version under tests/data/results_v1;
# OUTPUT_DIR/centring_file, OUTPUT_DIR/variance_group_file: the centring and
#   group files under tests/data (CENTRING*, GROUPS*), a group file behind
#   the byte of its session count (2, as the worked example's);
# OUTPUT_DIR/reference_solution, OUTPUT_DIR/station_list: a reference
#   solution of the combination and lists of its stations (written below).
set -euo pipefail
src=$1
out=$2
cli=${3:-}
rm -rf "$out"
mkdir -p "$out/record_format" "$out/free_format_reader" "$out/whole_run" "$out/sinex_reader" \
  "$out/geo_json_reader" "$out/results_file_reader" "$out/centring_file" "$out/variance_group_file" "$out/frame_file" \
  "$out/discontinuity_file" "$out/reference_solution" "$out/station_list"
# OUTPUT_DIR/discontinuity_file: SOLUTION/DISCONTINUITY blocks, jumps in
# position and velocity, an open start and end.
printf '+SOLUTION/DISCONTINUITY\n ABCD  A    1 P 00:000:00000 16:183:00000 - quake\n ABCD  A    2 P 16:183:00000 00:000:00000 -\n ABCD  A    1 V 00:000:00000 18:001:00000 -\n ABCD  A    2 V 18:001:00000 00:000:00000 - post\n-SOLUTION/DISCONTINUITY\n' > "$out/discontinuity_file/jumps.snx"
printf '* none\n+SOLUTION/DISCONTINUITY\n-SOLUTION/DISCONTINUITY\n' > "$out/discontinuity_file/empty.snx"
# OUTPUT_DIR/station_list: lists of reference stations, with a comment line
# and blanks of each kind.
printf '* reference stations\nABCD EFGH\n\tIJKL\r\n' > "$out/station_list/list.txt"
printf 'S000\n' > "$out/station_list/one.txt"
# OUTPUT_DIR/reference_solution: a reference solution of two stations with
# positions and velocities, and one station without velocities.
{
  printf '%%=SNX 2.02 REF 20:001:00000 REF 15:001:00000 20:001:00000 P 00012 2 S V\n+SOLUTION/ESTIMATE\n'
  i=0
  for station in 'ABCD  A    1' 'EFGH  A    1'; do
    for type in STAX STAY STAZ VELX VELY VELZ; do
      i=$((i + 1))
      case $type in STA*) unit='m  '; value=4027893.6719;; *) unit='m/y'; value=-0.0142;; esac
      printf ' %5d %s   %s 20:001:00000 %s  2 %21.14E %11.5E\n' $i $type "$station" "$unit" $value 0.001
    done
  done
  printf -- '-SOLUTION/ESTIMATE\n%%ENDSNX\n'
} > "$out/reference_solution/two.snx"
sed -n '1,5p' "$out/reference_solution/two.snx" > "$out/reference_solution/no_velocity.snx"
printf -- '-SOLUTION/ESTIMATE\n%%ENDSNX\n' >> "$out/reference_solution/no_velocity.snx"
# OUTPUT_DIR/frame_file: side files of input sets, known and unknown values.
printf '{"frame":"ITRF2020","epoch":2025.91}\n' > "$out/frame_file/both.json"
printf '{"frame":null,"epoch":2013.9}\n' > "$out/frame_file/epoch.json"
printf '{"frame":"EPSG:7789"}\n' > "$out/frame_file/frame.json"

n=0
grep -rhoE 'RecordFormat [A-Za-z0-9_]+\("[^"]*"\)' "$src/engine" | sed -E 's/^[^"]*"//; s/"\)$//' |
  sort -u | while IFS= read -r notation; do
    n=$((n + 1))
    # 12 items; then bytes for texts, integers and numbers.
    { printf '%s\n' "$notation"; printf '\x0c'; printf 'PA         \x40\x41\xc3\xf5\x28\x5c\x8f\xc2\x01\x40'
      printf '\x00\x00\x00\x00\x00\x00\xf0\x3f\x07ABCDEFG\x99\x99\x99\x99\x99\x99\xb9\xbf'; } \
      > "$out/record_format/format$n"
  done

# Plan (first byte 15: fifteen readings, from a file): two integers, three
# point lines, a session group, two path lines, one number, three rows of 12
# numbers, a line of 11, a rewind, one number, a row.
plan='\x0f\x19\x03\x03\x03\x1e\x11\x11\x00\x38\x38\x38\x02\x04\x00\x01'
find "$src/tests/data" -type f ! -name '*.py' ! -name '*.md' ! -name '*.AUS' ! -name '*NEXAL.*' | sort | while IFS= read -r file; do
    n=$((n + 1))
    { printf "$plan"; cat "$file"; } > "$out/free_format_reader/$(basename "$file").$n"
done

for set in "$src"/tests/data/*/ "$src"/tests/data/bad/*/; do
    [ -f "$set/NET.EIN" ] || continue
    name=$(basename "$set")
    {
        cat "$set/NET.EIN"
        for file in "$set"/*; do
            [ -f "$file" ] || continue
            base=$(basename "$file")
            case "$base" in NET.EIN | *.AUS | *NEXAL.TRV | *NEXAL.KOV) continue ;; esac
            printf '\n@@ %s\n' "$base"
            cat "$file"
        done
    } > "$out/whole_run/$name"
done

find "$src/tests/data" -type f -name 'CENTRING*' | sort | while IFS= read -r file; do
    cp "$file" "$out/centring_file/$(basename "$file")"
done
find "$src/tests/data" -type f -name 'GROUPS*' | sort | while IFS= read -r file; do
    { printf '\x02'; cat "$file"; } > "$out/variance_group_file/$(basename "$file")"
done

find "$src/tests/data/sinex" -type f -name '*.snx' | sort | while IFS= read -r file; do
    cp "$file" "$out/sinex_reader/$(basename "$(dirname "$file")")_$(basename "$file")"
done

if [ -n "$cli" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    for set in "$src"/tests/data/*/; do
        [ -f "$set/NET.EIN" ] || continue
        name=$(basename "$set")
        rm -rf "${scratch:?}"/*
        find "$set" -maxdepth 1 -type f -exec cp {} "$scratch"/ \;
        # A set in a local Cartesian system has no GeoJSON; its run fails that
        # output but writes the others.
        (cd "$scratch" && "$cli" --quiet --geojson NET.geojson --results NET.nxr NET.EIN NET.AUS) \
          >/dev/null 2>&1 || true
        if [ -s "$scratch/NET.geojson" ]; then
            cp "$scratch/NET.geojson" "$out/geo_json_reader/$name.geojson"
        fi
        if [ -s "$scratch/NET.nxr" ]; then
            cp "$scratch/NET.nxr" "$out/results_file_reader/$name.nxr"
        fi
    done
    # The example network with a map grid (needs PROJ's EGM96 grid: without
    # it the run writes no results file and the seed is left out).
    rm -rf "${scratch:?}"/*
    cp "$src"/examples/stuttgart/* "$scratch"/
    (cd "$scratch" && "$cli" --quiet --crs EPSG:25832+5773 --results NET.nxr NET.EIN NET.AUS) \
      >/dev/null 2>&1 || true
    if [ -s "$scratch/NET.nxr" ]; then
        cp "$scratch/NET.nxr" "$out/results_file_reader/example_crs.nxr"
    fi
fi
for file in "$src"/tests/data/results_v1/*.nxr; do
    cp "$file" "$out/results_file_reader/v1_$(basename "$file")"
done
