#!/usr/bin/env bash
# Makes the Debian package from the build folder given and has lintian check it: any error fails.
# Where lintian is not installed the check is skipped (status 77) with a message saying so.
set -euo pipefail
build=$1
for tool in lintian dpkg-shlibdeps file; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (apt-get install lintian file dpkg-dev): the package is not checked"
        exit 77
    fi
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
status=0
lintian --fail-on error "$out"/*.deb >"$out/report" 2>&1 || status=$?
# Run as root here, which lintian only remarks on.
grep -v 'running with root privileges' "$out/report" || true
[ "$status" = 0 ] && echo "lintian: no error in $(basename "$out"/*.deb)"
exit "$status"
