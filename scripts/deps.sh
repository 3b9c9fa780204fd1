#!/usr/bin/env bash
# Installs every Debian 12 package that building, running or testing Vantrel needs and that is
# missing. The one list of packages; both README commands and CI go through it.
set -euo pipefail

packages=(
    # toolchain
    cmake ninja-build g++ pkg-config clang-format
    # libraries
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-image-formats-plugins
    libsqlite3-dev sqlite3 libcurl4-openssl-dev libxml2-dev libicu-dev libexpected-dev
    nlohmann-json3-dev libgumbo-dev libsodium-dev libarchive-dev
    # podcast playback at run time: Qt Multimedia's GStreamer backend, its decoders, and TLS for
    # https streams
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav glib-networking
    # faces for the font menus' families that Linux lacks (window/look/fonts.cpp): Charis SIL for
    # Charter, PT Serif for Georgia, Vollkorn for Iowan Old Style, Lato for Avenir Next, TeX Gyre
    # Pagella for Palatino and TeX Gyre Heros for Helvetica Neue
    fonts-sil-charis fonts-paratype fonts-vollkorn fonts-lato fonts-texgyre
    # tests and benchmarks
    libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
    # a private session bus (dbus-run-session) for the media-controls tests
    dbus
    # a display for running the program on a machine without one
    xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
