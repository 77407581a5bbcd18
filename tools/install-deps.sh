#!/bin/sh
# Installs the Debian packages the project builds, tests and renders with.
# Skips the package manager when everything is already there.
set -e
PACKAGES="cmake make g++ clang libclang-rt-14-dev lld pkg-config binutils \
  libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev \
  sox libsox-fmt-base time fluidsynth fluid-soundfont-gm timgm6mb-soundfont \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix googletest wine wine64 \
  libimgui-dev libstb-dev libgl-dev libx11-dev libglx-mesa0 libgl1-mesa-dri fonts-dejavu-core \
  xvfb xdotool imagemagick x11-utils"
missing=""
for p in $PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi
