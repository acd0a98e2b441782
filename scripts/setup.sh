#!/usr/bin/env bash
# Installs every Debian package Tavorine needs to build, run and test.
# Idempotent: packages already installed are skipped; apt-get update runs at most once.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format
  # GUI: Dear ImGui on GLFW with OpenGL and Vulkan, fonts
  libimgui-dev libglfw3-dev libgl-dev libvulkan-dev mesa-vulkan-drivers libgl1-mesa-dri
  libfreetype-dev fonts-dejavu-core fonts-symbola libstb-dev
  # runtime libraries
  # (libvterm-dev: only the reference of the terminal feed benchmark)
  libasio-dev libssh-dev libvterm-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  uuid-dev libicu-dev libfmt-dev libgtk-3-dev libsecret-1-dev
  # names of PCI and USB devices for the hardware table
  pci.ids usb.ids
  # remote desktop client
  freerdp2-x11
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  openssh-server openssh-sftp-server openssh-client xvfb xauth xdotool imagemagick x11-apps x11-utils
  dbus dbus-x11 gnome-keyring libsecret-tools curl vim less procps python3 openssl
  # the Remote Desktop peer: FreeRDP's shadow server on a second X display painted by xsetroot
  freerdp2-shadow-x11 x11-xserver-utils
  # the terminal engine is compared with tmux, an independent terminal
  tmux
)
# nmap: only the reference of the port scan benchmark (bench/scan_ports.cpp).
PACKAGES+=(nmap)
# The window tests talk to the X server through Xlib.
PACKAGES+=(libx11-dev)
# The fuzz build (scripts/fuzz.sh): clang with libFuzzer.
PACKAGES+=(clang-16 libclang-rt-16-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
