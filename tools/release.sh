#!/usr/bin/env bash
# Builds every artefact of a release into build/packages and writes SHA256SUMS over them:
#   meshconv_VERSION_ARCH.deb, meshconv-dbgsym_VERSION_ARCH.deb    (cmake --workflow --preset package)
#   meshconv-VERSION-linux-ARCH.tar.gz and .debug                  (--preset package-static)
#   meshconv-VERSION-py3-none-manylinux_2_17_x86_64.whl             (--preset package-static)
#   meshconv-VERSION-win64.zip and meshconv.exe.debug              (--preset windows-package)
#   meshconv-VERSION-py3-none-win_amd64.whl                         (--preset windows-package)
#   meshconv-symbolize.py, on its own and in the tarball, the Debian package and the zip
# Every file carries the release date that CHANGELOG.md names (SOURCE_DATE_EPOCH, unless set)
# and a fixed mode, so that the same sources give the same bytes wherever, whenever and under
# whatever umask they are built: from a clone, an exported tree or a source tarball alike.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

rm -rf build/packages
mkdir -p build/logs
for preset in package package-static windows-package; do
    if ! cmake --workflow --preset "$preset" >"build/logs/$preset.log" 2>&1; then
        cat "build/logs/$preset.log" >&2
        echo "release: cmake --workflow --preset $preset failed" >&2
        exit 1
    fi
done

cd build/packages
rm -rf _CPack_Packages
# The symbolizer on its own as well, for a report whose program came without it.
install -m 0644 "$root/python/meshconv/symbolize.py" meshconv-symbolize.py
artefacts=(meshconv*.deb meshconv-*.tar.gz meshconv-*.debug meshconv-*.zip meshconv.exe.debug meshconv-*.whl
           meshconv-symbolize.py)
LC_ALL=C sha256sum -- $(printf '%s\n' "${artefacts[@]}" | LC_ALL=C sort) >SHA256SUMS
echo "release: build/packages:"
sed 's/^/  /' SHA256SUMS
