#!/usr/bin/env bash
# The hardening check tells a program built with the package's flags from one built without them: each
# flag the package takes is one check that fails when it is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/probe.cpp" <<'CPP'
#include <cstdio>
#include <cstring>
int main(int argc, char **argv)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s", argc > 1 ? argv[1] : "x");
    char copy[64];
    std::strcpy(copy, buffer);
    std::puts(copy);
    return 0;
}
CPP
# The flags the package preset gets from scripts/package.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
hardened=(${CPPFLAGS} ${CXXFLAGS} ${LDFLAGS} -Wl,-z,now)
g++ "${hardened[@]}" "$work/probe.cpp" -o "$work/hardened"
"$root/scripts/check-hardening" "$work/hardened"
# Each missing flag is caught.
declare -A without=(
  [stack]="-fno-stack-protector"
  [fortify]="-U_FORTIFY_SOURCE"
  [relro]="-Wl,-z,norelro"
  [bindnow]="-Wl,-z,lazy"
  [pie]="-no-pie"
)
for what in "${!without[@]}"; do
  g++ "${hardened[@]}" ${without[$what]} "$work/probe.cpp" -o "$work/$what"
  if "$root/scripts/check-hardening" "$work/$what" >/dev/null; then
    echo "hardening_check: a program built with ${without[$what]} passed" >&2
    exit 1
  fi
done
echo "hardening_check: every missing flag is caught"
