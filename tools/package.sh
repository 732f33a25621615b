#!/usr/bin/env bash
# Builds the Debian package: an optimized build without the tests (build/package),
# its install tree under /usr with node bundled, packed by CPack. Prints the path of
# the .deb it made. Arguments go to cmake's configure step (-D... settings).
#   tools/package.sh
#   sudo apt-get install ./build/package/brisvale_1.1.76_amd64.deb
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash tools/setup.sh
tree=build/package
cmake --preset release -B "$tree" -DBRISVALE_BUILD_TESTS=OFF -DBRISVALE_BUNDLE_NODE=ON "$@" >/dev/null
cmake --build "$tree" -j "${BRISVALE_PACKAGE_JOBS:-$(nproc)}"
rm -f "$tree"/brisvale_*.deb
(cd "$tree" && cpack -G DEB >/dev/null)
deb=$(ls "$tree"/brisvale_*.deb)
echo "package: $deb"
