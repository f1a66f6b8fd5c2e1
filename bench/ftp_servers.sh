#!/usr/bin/env bash
# Unpacks the proftpd and pure-ftpd programs for the transfer benchmark into DIR, from their
# Debian packages, without installing them: as packages both conflict with vsftpd, which the
# tests need. Installs the libraries they load. Does nothing when DIR already holds both.
# usage: ftp_servers.sh DIR
set -euo pipefail
dir=$1
[ -x "$dir/usr/sbin/proftpd" ] && [ -x "$dir/usr/sbin/pure-ftpd" ] && exit 0
"$(dirname "$0")/../scripts/install-deps.sh" libhiredis0.14 libmemcached11 libmemcachedutil2 \
  libpcre2-posix3 libsodium23 libcap2
mkdir -p "$dir/debs"
(cd "$dir/debs" && apt-get download -qq proftpd-core pure-ftpd)
for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir"; done
