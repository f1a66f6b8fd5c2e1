#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, and the packages named as
# arguments (the benchmarks' own), when any is missing; no package's service starts.
# usage: install-deps.sh [PACKAGE...]
set -euo pipefail
packages=("$@" g++ cmake make pkg-config clang clang-format clang-tidy libclang-rt-14-dev qt6-base-dev
          libcurl4-openssl-dev libssl-dev zlib1g-dev libsmbclient-dev libgtest-dev libgmock-dev curl
          vsftpd ftp-proxy nginx-light tinyproxy samba smbclient lhasa gzip openssl ca-certificates
          dpkg-dev lintian man-db minisign libxcb1-dev valgrind iproute2 nftables vde-switch xvfb
          vde-wirefilter)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  # The packages' own services must not start: the Samba tests hold port 445 with a server of
  # their own, which a system smbd would take first. A policy already in place is kept.
  policy=/usr/sbin/policy-rc.d
  own_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo_cmd tee "$policy" >/dev/null
    $sudo_cmd chmod 755 "$policy"
    own_policy=1
  fi
  trap '[ -z "$own_policy" ] || $sudo_cmd rm -f "$policy"' EXIT
  # Another package manager run (an upgrade started at boot, another build) holds the lock for
  # a while: wait for it, up to 10 minutes, instead of failing at once.
  lock_wait=(-o DPkg::Lock::Timeout=600)
  $sudo_cmd apt-get "${lock_wait[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}"
  # Nor at the next boot, where the system runs services.
  if [[ " ${missing[*]} " == *" samba "* ]] && command -v systemctl >/dev/null &&
     [ -d /run/systemd/system ]; then
    $sudo_cmd systemctl disable --now smbd nmbd samba-ad-dc >/dev/null 2>&1 || true
  fi
fi
