#!/bin/sh
# Installs the Debian packages named in the arguments that are missing.
# Nothing is touched when every package is present. As root the missing ones
# are installed with apt-get; otherwise the exact command is printed and the
# script fails, so that a build never starts with a half-ready machine.
set -eu

missing=""
for package in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $package" ;;
    esac
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages:$missing" >&2
    echo "Run as root:  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y$missing" >&2
    exit 1
fi

echo "Installing missing Debian packages:$missing"
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y $missing </dev/null
