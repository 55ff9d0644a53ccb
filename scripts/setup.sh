#!/usr/bin/env bash
# Shared set-up of the run and test commands: installs the Debian packages the build and the tests need
# (as root, or through sudo), then configures and builds. Usage: scripts/setup.sh <build-dir> [cmake args…]
# ZK4_TARGETS, when set, names the targets to build instead of everything.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?build directory}
shift

packages=(
    build-essential cmake ninja-build pkg-config # the compiler and the build
    qt6-base-dev qt6-base-dev-tools              # Qt Core, Network, D-Bus, Test (and later Widgets)
    libsecret-1-dev                              # remembered passwords in the Secret Service
    libicu-dev                                   # dates in each UI language's own pattern
    libzip-dev                                   # the diagnostics package (a zip archive)
    dbus gnome-keyring libsecret-tools           # private session bus and a real keyring for the tests
    fonts-inter                                  # the panel's font
    fonts-noto-cjk                               # Japanese glyphs, which Inter lacks (the fallback for the ja table)
    qt6-webengine-dev qt6-webchannel-dev libgl-dev # the embedded sign-in page and its message channel
    xdg-utils                                    # the default browser (xdg-settings, xdg-open) and link registration
    libssl-dev                                   # OpenSSL 3: approval keys (P-256, SHA-256), PKCS#12 files, IKEv2 hand-off keys
    tpm2-openssl                                 # OpenSSL's "tpm2" provider: approval keys made inside the TPM
    libpam0g-dev                                 # the user's password checked with PAM before a key signs
    fprintd                                      # the fingerprint reader: probe and confirmation (fprintd on the system bus)
    libfprint-2-2                                # fprintd's drivers; tests run its virtual device against the real fprintd
    swtpm swtpm-tools                            # tests only: a software TPM for the TPM road
    libpam-wrapper                               # tests only: PAM checked for real against a scripted user
    python3-dbusmock                             # tests: a mock NetworkManager and polkit on a private bus
    clang-14 libclang-rt-14-dev                  # the fuzzing harnesses: clang with libFuzzer and sanitizers
    debootstrap                                  # the NetworkManager check: its private Debian root
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing missing Debian packages: ${missing[*]}"
    as_root=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null || { echo "Run as root or install sudo to get: ${missing[*]}" >&2; exit 1; }
        as_root=(sudo)
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
read -r -a targets <<<"${ZK4_TARGETS:-all}"
cmake --build "$build" --target "${targets[@]}"
