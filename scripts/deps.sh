#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Quick when all are present.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ pkg-config
  # The build links with mold when it is present (several times quicker than GNU ld).
  mold
  libtiff-dev libjpeg62-turbo-dev zlib1g-dev liblcms2-dev libopenjp2-7-dev
  libpugixml-dev libeigen3-dev libboost-dev libcurl4-openssl-dev libspnav-dev
  # Qt Charts needs the OpenGL module's CMake files, which its package does not pull in.
  # Qt Charts needs the OpenGL module's CMake files, which its package does not bring.
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The grammar-file parser of the classifier is generated at build time.
  bison
  fonts-liberation libtiff-tools libopenjp2-tools locales xvfb xauth
  # djpeg checks the JPEG pictures of the message framework.
  libjpeg-turbo-progs
  # NanoZoomer and Mirax slides are rendered through OpenSlide, loaded at run time; the
  # development package brings the library of the release (libopenslide0 on Debian 12).
  libopenslide-dev libopenslide0
  # Raster files of the classifier.
  libgdal-dev
  # Messages captured by the fake mail server are read back with a MIME library.
  libgmime-3.0-dev
  # The fake mail server speaks TLS with a certificate made by openssl at test set-up.
  libssl-dev openssl
  # The viewport's shutter sound goes to the sound system's default output.
  libasound2-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A comma-decimal locale, so the tests can show that numbers in files and on the wire
# do not follow the user's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "deps: generating de_DE.UTF-8"
  as_root sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  as_root locale-gen >/dev/null
fi
