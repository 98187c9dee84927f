#!/usr/bin/env bash
# CPack builds the .deb: its name and control fields carry the project's
# version, it holds the installed files under /usr, and (without sanitizers)
# quorvex depends on nothing but the C and C++ runtimes; lintian, where it
# is installed, finds no error.
# usage: package_test.sh BUILD_DIR VERSION COMPARE_BUILT(0|1) SANITIZED(0|1)
set -uo pipefail
build=$1
version=$2
compare=$3
sanitized=$4
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/setup.sh package)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
packages=("$work"/*.deb)
[ ${#packages[@]} = 1 ] && [ -f "${packages[0]}" ] || fail "expected one .deb, found: ${packages[*]}"
deb=${packages[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "quorvex_${version}_${arch}.deb" ] ||
  fail "package file is $(basename "$deb"), expected quorvex_${version}_${arch}.deb"
[ "$(dpkg-deb -f "$deb" Package)" = quorvex ] || fail "Package field"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field"

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expected=(./usr/bin/quorvex ./usr/share/man/man1/quorvex.1.gz
  ./usr/share/man/man1/quorvex-compare.1.gz ./usr/share/doc/quorvex/README.md
  ./usr/share/doc/quorvex/NNET.DAT ./usr/share/doc/quorvex/copyright
  ./usr/share/doc/quorvex/changelog.gz)
[ "$compare" = 1 ] && expected+=(./usr/bin/quorvex-compare)
for file in "${expected[@]}"; do
  grep -qxF "$file" <<<"$listing" || { echo "$listing"; fail "$file is not in the package"; }
done

depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "no Depends field: dpkg-shlibdeps found no libraries"
if [ "$sanitized" = 0 ]; then
  for dependency in ${depends//,/ }; do
    case $dependency in
      libc6 | libgcc-s1 | libstdc++6 | "("* | *")" | ">="* | [0-9]*) ;;
      *) fail "quorvex depends on more than the C and C++ runtimes: $depends" ;;
    esac
  done
fi
# Debian's own checks: no error (warnings and notes are allowed). The
# sanitized build's programs are not what a package ships.
if [ "$sanitized" = 1 ]; then
  lintian_result="lintian not run on a sanitized build"
elif ! command -v lintian >/dev/null 2>&1; then
  echo "lintian is not installed (scripts/setup.sh package): its check is skipped"
  lintian_result="lintian skipped"
else
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
  if grep -q '^E: ' "$work/lintian.log"; then
    cat "$work/lintian.log"
    fail "lintian reports errors"
  fi
  lintian_result="lintian: no error"
fi
echo "ok: $(basename "$deb") holds ${#expected[@]} files; Depends: $depends; $lintian_result"
