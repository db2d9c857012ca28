#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config binutils openssl dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libyaml-cpp-dev libcurl4-openssl-dev zlib1g-dev
  libcpp-httplib-dev
  clang libclang-rt-14-dev clang-format-14 clang-tidy-14
  g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
    missing+=("$package")
done
# Node runs OpenTelemetry JavaScript's OTLP codec, the tests' independent
# reader of what halyard sends. Asked for by command: a Node that came
# from elsewhere brings its own npm.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The codec's packages and gRPC's JavaScript server, exactly as locked;
# their install scripts never run. A copy of the lock file beside them says
# which lock they were installed from, so a changed lock installs afresh.
decoder="$(dirname "$0")/../tests/otlp_decoder"
installed_lock="$decoder/node_modules/.installed-from-package-lock.json"
if ! cmp -s "$decoder/package-lock.json" "$installed_lock"; then
  echo "Installing the OTLP decoder's packages (npm ci)"
  npm ci --prefix "$decoder" --ignore-scripts --no-audit --no-fund --prefer-offline --loglevel=error
  cp "$decoder/package-lock.json" "$installed_lock"
fi
