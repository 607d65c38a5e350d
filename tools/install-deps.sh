#!/usr/bin/env bash
# Installs the Debian 12 packages the stations need to build, test and run,
# only when something is missing. Run as root (or with sudo available).
# What an installed station needs to run is declared by its Debian package
# instead (README, "Installing at a site").
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-multimedia-dev libqt6opengl6-dev libgl-dev qt6-qpa-plugins
  libudev-dev
  libopencv-core-dev libopencv-videoio-dev libopencv-imgcodecs-dev libopencv-imgproc-dev
  libopencv-highgui-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation
  libpcsclite-dev pcscd vsmartcard-vpcd
  cups printer-driver-cups-pdf poppler-utils
  libreoffice-calc libreoffice-dev dbus-daemon
  xvfb tigervnc-standalone-server
  clang libclang-rt-14-dev clang-format clang-tidy lld
  dpkg-dev lintian desktop-file-utils appstream-util appstream man-db xdotool at-spi2-core
  cage xwayland qt6-wayland
  postgresql-15 libpq-dev
  libcpp-httplib-dev libssl-dev chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
