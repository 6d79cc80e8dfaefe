# Shared by ./run and ./test: installs the Debian packages Zopra needs and
# builds it. Sourced, not run.

# librsvg2-bin draws the icon sizes; dpkg-dev and file let `cpack -G DEB`
# work out the package's library dependencies.
ZOPRA_PACKAGES="cmake g++ ninja-build pkg-config qt6-base-dev libgl-dev libxkbcommon-dev
libgtest-dev libgmock-dev libbenchmark-dev libxcb1-dev qt6-qpa-plugins libmpg123-dev libmp3lame-dev libflac-dev libavformat-dev libavcodec-dev
libswresample-dev libavutil-dev lame mpg123 sox libsox-fmt-all util-linux
fonts-dejavu-core fonts-dejavu-extra xdg-utils librsvg2-bin dpkg-dev file"
ZOPRA_TEST_PACKAGES="xvfb xauth xdotool x11-utils imagemagick id3v2 id3tool python3-mutagen
hyperfine clang libclang-rt-14-dev desktop-file-utils lintian appstream libimage-exiftool-perl
libxtst-dev dbus-daemon openbox python3-pyatspi at-spi2-core shellcheck flac ffmpeg wavpack opus-tools vorbis-tools"

zopra_install() {
  missing=""
  for package in $*; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $package"
    fi
  done
  [ -z "$missing" ] && return 0
  echo "Installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then
    sudo=""
  elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
  else
    echo "These Debian packages are missing and there is no sudo to install them:$missing" >&2
    return 1
  fi
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

# zopra_build BUILD_DIR [cmake options...]
zopra_build() {
  dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
