#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing needs.
# Usage: scripts/deps.sh run|test
# Idempotent: when every package is present it installs nothing and does not
# refresh the package lists.
set -euo pipefail

build_pkgs=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-l10n-tools qt6-tools-dev-tools libgl-dev qt6-image-formats-plugins
    zlib1g-dev libjpeg-dev libfreetype-dev libtiff-dev libopenjp2-7-dev
    libzip-dev libnss3-dev libfontconfig-dev
    fonts-urw-base35 fonts-droid-fallback fonts-dejavu-core poppler-data aglfn
    adwaita-icon-theme libqt6svg6
)
test_pkgs=(
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
    qpdf poppler-utils ghostscript jbig2dec libtiff-tools libjpeg-turbo-progs
    libopenjp2-tools openssl libgxps-utils libxml2-utils libnss3-tools hyperfine time clang-format
    python3-pikepdf python3-fonttools xvfb xauth ccache lld desktop-file-utils xdg-utils
    libglib2.0-bin cups python3-docx unzip libreoffice-writer-nogui
)

case "${1:-}" in
run) pkgs=("${build_pkgs[@]}") ;;
test) pkgs=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

missing=()
for p in "${pkgs[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
