#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is missing.
set -euo pipefail
packages=(g++ cmake make clang clang-format clang-tidy libclang-rt-14-dev qt6-base-dev
          libcurl4-openssl-dev libssl-dev libgtest-dev libgmock-dev curl
          vsftpd ftp-proxy nginx-light tinyproxy lhasa gzip openssl ca-certificates
          dpkg-dev lintian man-db)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
