#!/usr/bin/env bash
# Installs the Debian packages morlac needs. Idempotent: asks apt-get only
# for the packages that are missing.
#   scripts/install-deps.sh          what building and running need
#   scripts/install-deps.sh --test   that, and every tool the tests drive
set -euo pipefail

# The compiler, and the libraries whose headers and archives the driver and
# its runtime library are built from.
packages=(
  build-essential cmake ninja-build ccache pkg-config
  libicu-dev libre2-dev
  zlib1g-dev libjpeg62-turbo-dev libgmp-dev
  libsqlite3-dev nettle-dev libssl-dev
  libarchive-dev libzstd-dev liblz4-dev libacl1-dev
  libmd4c-dev libboost-dev
  libcurl4-openssl-dev libssh-dev
)

case "${1:-}" in
  "") ;;
  --test)
    # Unit tests and benchmarks, and the outside tools the end-to-end tests
    # run against: command-line clients, servers started on 127.0.0.1, a
    # terminal, a browser, the sanitizers' runtimes.
    packages+=(
      python3 libgtest-dev libgmock-dev libbenchmark-dev
      sqlite3 openssl lua5.4 python3-numpy valgrind
      clang libclang-rt-14-dev
      zip unzip libarchive-tools
      tmux libxml2-utils curl wrk
      openssh-server openssh-client python3-aiosmtpd libnss-wrapper
      chromium
    )
    # The MCP and debug adapter tests drive the servers with official
    # clients from npm, and the web mode test drives chromium through
    # playwright-core: all need node and npm; a node that ships its own npm
    # needs no Debian npm.
    if ! command -v node >/dev/null 2>&1; then
      packages+=(nodejs)
    fi
    if ! command -v npm >/dev/null 2>&1; then
      packages+=(npm)
    fi
    ;;
  *)
    echo "usage: $0 [--test]" >&2
    exit 2
    ;;
esac

# Sets `missing` to those of the named packages that are not installed.
find_missing() {
  missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
}

find_missing "${packages[@]}"

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
# Two clones set up at once take turns: the second waits here, then asks
# again for what the first has not installed.
exec 9>"${TMPDIR:-/tmp}/morlac-install-deps.lock"
flock 9
find_missing "${missing[@]}"
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Other package managers on the machine are waited for, not failed on.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
