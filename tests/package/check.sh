#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks it as Debian's own tools would:
# lintian without errors, the AppStream metainfo and the desktop entry valid, the expected
# files in place, the runtime dependencies computed, and the packaged program answering.
#
#   tests/package/check.sh BUILD-DIR SOURCE-DIR VERSION
set -uo pipefail
build=$(readlink -f "$1")
source=$(readlink -f "$2")
version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passes=0 failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
ok() {
    echo "ok:   $*"
    passes=$((passes + 1))
}
# verdict GOOD BAD COMMAND...: counts COMMAND's success as GOOD, its failure as BAD.
verdict() {
    local good=$1 bad=$2
    shift 2
    if "$@"; then ok "$good"; else fail "$bad"; fi
}

# The package is made in a scratch folder, beside no earlier one.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
fi
deb="$work/out/zolping_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
    cat "$work/cpack.log"
    echo "FAIL: cpack made no $(basename "$deb")"
    exit 1
fi
ok "cpack made $(basename "$deb")"

# Every tag is shown; errors fail the check.
lintian --display-info --pedantic --fail-on error "$deb" >"$work/lintian.log" 2>&1
status=$?
sed 's/^/    lintian: /' "$work/lintian.log"
if [ $status -ne 0 ] || grep -q '^E: ' "$work/lintian.log"; then
    fail "lintian reports errors"
else
    ok "lintian: no errors"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents"

expected=(
    ./usr/bin/zolping
    ./usr/share/applications/zolping.desktop
    ./usr/share/icons/hicolor/scalable/apps/zolping.svg
    ./usr/share/icons/hicolor/48x48/apps/zolping.png
    ./usr/share/metainfo/example.zolsoftware.zolping.metainfo.xml
    ./usr/share/man/man1/zolping.1.gz
    ./usr/share/doc/zolping/copyright
    ./usr/share/doc/zolping/changelog.gz
)
for path in "${expected[@]}"; do
    verdict "contains $path" "no $path in the package" grep -qxF "$path" "$work/contents"
done

metainfo="$root/usr/share/metainfo/example.zolsoftware.zolping.metainfo.xml"
if [ -f "$metainfo" ]; then
    # Errors fail the check; warnings (which also make it exit non-zero) and infos are shown.
    appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1
    status=$?
    if [ $status -eq 0 ] ||
        { ! grep -q '^E: ' "$work/appstream.log" && grep -q '^W: ' "$work/appstream.log"; }; then
        ok "appstreamcli validate: no errors"
    else
        fail "appstreamcli validate reports errors"
    fi
    sed 's/^/    appstreamcli: /' "$work/appstream.log"
    # Every screenshot it shows is one of ours.
    while read -r image; do
        verdict "screenshot $image is in docs/screenshots" \
            "the metainfo shows $image, which docs/screenshots lacks" \
            test -f "$source/docs/screenshots/$image"
    done < <(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo")
fi

desktop="$root/usr/share/applications/zolping.desktop"
if [ -f "$desktop" ]; then
    verdict "desktop-file-validate: no errors" "desktop-file-validate reports errors" \
        "$source/tests/support/validate-desktop.sh" "$desktop"
fi

manual="$root/usr/share/man/man1/zolping.1.gz"
if [ -f "$manual" ]; then
    # As man shows it; groff's complaints would reach the reader as broken text.
    if LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manual" >"$work/manual.txt" 2>"$work/manual.log" &&
        [ ! -s "$work/manual.log" ] && grep -q '^SEE ALSO' "$work/manual.txt"; then
        ok "the manual page renders without warnings"
    else
        fail "the manual page: $(cat "$work/manual.log")"
    fi
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "    Depends: $depends"
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6svg6 libsqlite3-0; do
    verdict "depends on $package" "Depends does not name $package" \
        grep -qE "(^|, )$package( |,|\$)" <<<"$depends"
done

program="$root/usr/bin/zolping"
if [ -f "$program" ]; then
    kind=$(file -b "$program")
    verdict "the program is stripped" "the program is not stripped: $kind" \
        grep -q ', stripped' <<<"$kind"
    answer=$("$program" --version 2>&1)
    verdict "the packaged program says '$answer'" "the packaged program's --version says '$answer'" \
        test "$answer" = "zolping $version"
fi

echo "package: $passes passed, $failures failed"
[ $failures -eq 0 ]
