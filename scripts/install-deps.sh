#!/usr/bin/env bash
# Installs every Debian package and npm package the build and the tests need.
# Idempotent: packages already present are skipped, so a second run costs seconds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

debs=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  libsqlite3-dev sqlite3 nlohmann-json3-dev libssl-dev libicu-dev uuid-dev
  libcurl4-openssl-dev libcpp-httplib-dev libre2-dev libidn2-dev
  libminizip-dev libzip-dev zlib1g-dev zip unzip
  libbrotli-dev brotli
  libpng-dev libjpeg-dev libwebp-dev libgif-dev libstb-dev
  libsodium-dev minisign
  libgtk-3-dev libwebkit2gtk-4.1-dev libxtst-dev libxi-dev libxkbcommon-x11-dev libxkbcommon-dev
  libdbusmenu-glib-dev libx11-dev
  gstreamer1.0-libav gstreamer1.0-plugins-good
  fonts-liberation2 fonts-comic-neue fonts-noto-color-emoji
  libgtest-dev libgmock-dev
  xvfb openbox xdotool xclip x11-utils dbus-x11 python3-dbusmock
  imagemagick ffmpeg yt-dlp chromium webkit2gtk-driver python3-onnx hyperfine
  openssl
)
# Node.js and npm may come from outside Debian's packages on a machine; only add them when absent.
command -v npm >/dev/null 2>&1 || debs+=(nodejs npm)

# One query for every package (one dpkg-query a package costs seconds on a busy machine).
installed=" $(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${debs[@]}" 2>/dev/null | awk '$2 == "ii" { printf "%s ", $1 }' || true)"
missing=()
for p in "${debs[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Front-end packages (skipped when the lock file's tree is already in place).
if [ -f "$here/ui/package-lock.json" ]; then
  if [ ! -d "$here/ui/node_modules" ] || [ "$here/ui/package-lock.json" -nt "$here/ui/node_modules/.package-lock.json" ]; then
    (cd "$here/ui" && npm ci --no-audit --no-fund --ignore-scripts)
  fi
fi

# The ONNX Runtime library and the real text-detection models the tests load (never linked).
if [ -f "$here/third_party/onnx/package-lock.json" ]; then
  if [ ! -d "$here/third_party/onnx/node_modules" ] || [ "$here/third_party/onnx/package-lock.json" -nt "$here/third_party/onnx/node_modules/.package-lock.json" ]; then
    (cd "$here/third_party/onnx" && npm ci --no-audit --no-fund --ignore-scripts)
  fi
fi
