#!/usr/bin/env bash
# Installs every Debian package that building and testing Velto needs.
# Idempotent: does nothing (and says nothing) when everything is already there.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git lld
  clang-14 libclang-rt-14-dev libfuzzer-14-dev
  # the stack's format check (scripts/format.sh)
  clang-format-14
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  iproute2 xvfb xauth libxml2-utils
  # the accessibility suites switch the platform's accessibility on, as a
  # screen reader's bridge does (Qt's private GUI headers)
  qt6-base-private-dev
  # the database suites and the web popups read what was stored with sqlite3
  sqlite3
  # drives the annotation window's end-to-end run under Xvfb (pointer, keys)
  xdotool
  # the install-tree suite: checks the desktop entry and sees which files the
  # installed program opens
  desktop-file-utils strace
  # a session bus of their own for the suites on an X server and the
  # install-tree suite (dbus-run-session); for the item views' suite through
  # the accessibility bridge also the accessibility bus and registry it
  # starts, and a client to ask them
  dbus-daemon at-spi2-core libglib2.0-bin
  # stacks of every thread of a test that hangs past its limit
  gdb
  # peers started by the HTTP suites and the file-serving benchmark
  curl python3 nginx-light
  # peers of the discovery suites and benchmark in the test LAN
  gmediarender gstreamer1.0-plugins-base gupnp-tools util-linux
  # the renderer's HTTP source (souphttpsrc), so that it can fetch what the control suite serves it,
  # and the libsoup it is started on (tests/support/gmediarenderpeer.h)
  gstreamer1.0-plugins-good libsoup2.4-1
  # media server started by the DIDL-Lite suite
  minidlna
  # upload target of the upload suites and benchmark, and its renderer (not
  # among the packages it depends on), a real peer of the push suites
  rygel rygel-playbin
  # Qt 6
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-svg-dev
  qt6-multimedia-dev qt6-webengine-dev qt6-tools-dev qt6-tools-dev-tools
  qt6-l10n-tools qt6-image-formats-plugins libgl-dev fonts-urw-base35 fonts-wqy-microhei
  # libraries called directly
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libsodium-dev libpoppler-qt6-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libmediainfo-dev libexpat1-dev libxml2-dev libfreetype-dev libfontconfig-dev
  # the player page's playback: H.264 and AAC decoders for the media player layer
  gstreamer1.0-libav
  # the photo-decoding benchmark's reference decoder
  libjpeg-turbo-progs
  # media tools used to make test fixtures
  ffmpeg
  mediainfo sox imagemagick ffmpegthumbnailer
  imagemagick libimage-exiftool-perl ghostscript libwmf-bin
  netpbm gifsicle pngcheck
  # cover art written into music fixtures by the thumbnail-source suite
  eyed3 id3v2 atomicparsley
  # the document host turns office files into PDF with LibreOffice; its suites
  # make their documents with the Python modules and compare pages with pdftoppm
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  poppler-utils python3-docx python3-openpyxl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
# minidlna and nginx are peers that the tests start on their own addresses; the
# packages must not start system-wide daemons that would speak on the real LAN.
guard=""
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod 755 /usr/sbin/policy-rc.d
  guard=1
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
[ -n "$guard" ] && $SUDO rm -f /usr/sbin/policy-rc.d
if command -v systemctl >/dev/null 2>&1; then
  $SUDO systemctl disable --now minidlna nginx >/dev/null 2>&1 || true
fi
exit 0
