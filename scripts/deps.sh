#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, only those missing: as
# root directly, else through sudo. Without root and without sudo it names what is missing and
# the command to run as root, and exits 1.
set -euo pipefail
packages=(cmake ninja-build g++ clang pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev nlohmann-json3-dev python3-scipy python3-numpy python3-pytest python3-clang
          python3-venv python3-pip
          python3-pil chromium iproute2 util-linux nftables locales binutils
          g++-mingw-w64-x86-64-posix wine64 socat
          tshark hyperfine)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Runs a command as root, or fails when this user cannot become root here.
as_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    return 1
  fi
}
can_be_root() { [[ $(id -u) -eq 0 ]] || command -v sudo >/dev/null 2>&1; }

if ((${#missing[@]})); then
  if ! can_be_root; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "This user is not root and there is no sudo. As root, run:" >&2
    echo "    apt-get install -y ${missing[*]}" >&2
    echo "then run this again." >&2
    exit 1
  fi
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

# A comma-decimal locale lets the tests prove that numbers never follow the C locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  if ! can_be_root; then
    echo "note: the locale de_DE.UTF-8 is missing, so the locale tests will skip; to add it, as root:" >&2
    echo '    echo "de_DE.UTF-8 UTF-8" >>/etc/locale.gen && locale-gen' >&2
  else
    if grep -q '^# *de_DE.UTF-8' /etc/locale.gen 2>/dev/null; then
      as_root sed -i 's/^# *de_DE.UTF-8/de_DE.UTF-8/' /etc/locale.gen
    elif ! grep -q '^de_DE.UTF-8' /etc/locale.gen 2>/dev/null; then
      echo "de_DE.UTF-8 UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    fi
    as_root locale-gen >/dev/null || echo "note: could not generate de_DE.UTF-8; locale tests will skip"
  fi
fi
