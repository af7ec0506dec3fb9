#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
# Usage: scripts/bootstrap.sh [group...]   groups: build (default), test, fuzz
# test: what the install checks use (the desktop entry's and the AppStream file's validators,
# the Debian package tools).
set -euo pipefail

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build)

pkgs=()
for g in "${groups[@]}"; do
  case "$g" in
    build) pkgs+=(cmake g++ make ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
                  qt6-base-dev xvfb xauth poppler-utils fonts-dejavu-core) ;;
    test)  pkgs+=(desktop-file-utils appstream dpkg-dev fakeroot) ;;
    fuzz)  pkgs+=(clang libclang-rt-dev) ;;
    *) echo "bootstrap: unknown group '$g'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "bootstrap: these Debian packages are missing and cannot be installed without root:" >&2
  echo "  ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
