#!/usr/bin/env bash
# Installs the Debian packages that building and testing morlac needs.
# Idempotent: asks apt-get only for the packages that are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libre2-dev
  zlib1g-dev libjpeg62-turbo-dev libgmp-dev
  libsqlite3-dev sqlite3 nettle-dev
  libssl-dev openssl
  lua5.4
  python3-numpy
  clang libclang-rt-14-dev
  libarchive-dev libzstd-dev liblz4-dev libacl1-dev
  zip unzip libarchive-tools
  libmd4c-dev tmux
  libxml2-utils
  libboost-dev curl wrk
  libcurl4-openssl-dev libssh-dev openssh-server openssh-client python3-aiosmtpd libnss-wrapper
  chromium
)

# The MCP and debug adapter tests drive the servers with official clients
# from npm, and the web mode test drives chromium through playwright-core:
# all need node and npm; a node that ships its own npm needs no Debian npm.
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs)
fi
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
