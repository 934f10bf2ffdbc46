#!/usr/bin/env bash
# The README's two commands as a new user meets them: the repository's
# committed state (HEAD) cloned into a temporary folder with nothing beside
# it, then `make demo` and `make check` there, each one timed. Uncommitted
# changes are not in the clone. The folder is removed afterwards unless
# KEEP=1; the logs stay in it then.
#   scripts/fresh-clone-check.sh
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=$(mktemp -d "${TMPDIR:-/tmp}/nexal-fresh.XXXXXX")
cleanup() { [ "${KEEP:-0}" = 1 ] || rm -rf "$root"; }
trap cleanup EXIT
git clone --quiet "$repo" "$root/nexal"
echo "fresh-clone-check: $(git -C "$root/nexal" log -1 --format='%h %s') in $root/nexal"
echo "fresh-clone-check: load $(cut -d' ' -f1-3 /proc/loadavg), OPENBLAS_CORETYPE=${OPENBLAS_CORETYPE:-(unset)}"

status=0
for target in demo check; do
  start=$(date +%s)
  if make -C "$root/nexal" "$target" > "$root/$target.log" 2>&1; then
    result=passed
  else
    result=failed
    status=1
  fi
  seconds=$(($(date +%s) - start))
  printf 'fresh-clone-check: make %-5s %s in %d min %02d s\n' "$target" "$result" \
    $((seconds / 60)) $((seconds % 60))
  if [ "$result" = failed ]; then
    tail -n 40 "$root/$target.log"
    break
  fi
done
grep -h '^not built:' "$root/check.log" 2>/dev/null || true
exit $status
