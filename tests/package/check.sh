#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks it as Debian's own tools would:
# lintian without errors, the AppStream metainfo and the desktop entry valid, the expected
# files in place, the runtime dependencies computed, and the packaged program answering.
#
# Then, as root inside the test network, it installs the package for real, checks that the
# echo helper alone carries a capability, pings as nobody through the installed helper (in a
# group that may not use ping sockets), and removes the package again, leaving nothing.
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
    ./usr/libexec/zolping/zolping-echo
    ./usr/libexec/zolping/zolping-filechooser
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
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libsqlite3-0 libcanberra0; do
    verdict "depends on $package" "Depends does not name $package" \
        grep -qE "(^|, )$package( |,|\$)" <<<"$depends"
done
# Name lookups and the single-copy socket are our own: QtNetwork's libraries are not loaded.
verdict "does not depend on libqt6network6" "Depends names libqt6network6" \
    bash -c '! grep -qE "(^|, )libqt6network6( |,|\$)" <<<"$1"' - "$depends"
recommends=$(dpkg-deb -f "$deb" Recommends)
verdict "recommends the sound theme" "Recommends does not name sound-theme-freedesktop: $recommends" \
    grep -qE "(^|, )sound-theme-freedesktop( |,|\$)" <<<"$recommends"

program="$root/usr/bin/zolping"
if [ -f "$program" ]; then
    kind=$(file -b "$program")
    verdict "the program is stripped" "the program is not stripped: $kind" \
        grep -q ', stripped' <<<"$kind"
    answer=$("$program" --version 2>&1)
    verdict "the packaged program says '$answer'" "the packaged program's --version says '$answer'" \
        test "$answer" = "zolping $version"
fi

# install_and_ping: the package installed on this machine, used as nobody, and removed.
install_and_ping() {
    if dpkg-query -W -f='${Status}' zolping 2>/dev/null | grep -q "ok installed"; then
        fail "zolping is installed on this machine already: not touching it"
        return
    fi
    if ! dpkg -i "$deb" >"$work/dpkg.log" 2>&1; then
        sed 's/^/    dpkg: /' "$work/dpkg.log"
        fail "dpkg -i"
        dpkg -P zolping >/dev/null 2>&1
        return
    fi
    ok "dpkg -i installs the package"
    local helper=/usr/libexec/zolping/zolping-echo
    local capabilities
    capabilities=$(dpkg -L zolping | xargs -r getcap 2>/dev/null)
    echo "    getcap: $capabilities"
    verdict "getcap: cap_net_raw on the echo helper alone"         "the installed files carry other capabilities: $capabilities"         test "$capabilities" = "$helper cap_net_raw=ep"
    verdict "the helper is not setuid" "the helper is setuid" test ! -u "$helper"

    # nobody in group daemon: outside the lab's ping_group_range, so the helper must send.
    local bench
    bench=$(mktemp -d "${ZOLPING_LAB_RUN:-/tmp}/bench.XXXXXX")
    cp "$build/bench/echo_bench" "$bench/"
    chmod -R a+rX "$bench"
    local answer
    answer=$(env -i ZOLPING_ECHO_HELPER="$helper" setpriv --reuid=65534 --regid=1 --clear-groups         --inh-caps=-all "$bench/echo_bench" --timeout 2000 --count 3 --interval 100         "$fast" 2>&1 | tail -n 4)
    echo "$answer" | sed 's/^/    echo_bench: /'
    verdict "nobody pings $fast through the installed helper" "nobody could not ping: $answer"         grep -q "3 echoes, 3 replies" <<<"$answer"

    # As on a stock Debian: a network namespace of its own keeps the kernel's default range,
    # "1 0", which admits no group at all; nobody/nogroup pings its loopback there.
    answer=$(unshare --net sh -c 'ip link set lo up && sysctl -n net.ipv4.ping_group_range &&
        exec env -i ZOLPING_ECHO_HELPER="$1" setpriv --reuid=65534 --regid=65534 --clear-groups \
            --inh-caps=-all "$2" --timeout 2000 --count 3 --interval 100 127.0.0.1' \
        sh "$helper" "$bench/echo_bench" 2>&1 | tr '\t' ' ')
    echo "$answer" | sed 's/^/    default range: /'
    verdict "with ping_group_range at '1 0', nobody pings through the installed helper" \
        "with the default range, nobody could not ping: $answer" \
        grep -qzE '^1 0.*socket=helper.*3 echoes, 3 replies' <<<"$answer"

    # The installed program finds its helper by itself.
    rm -rf "$bench/config"
    env -i HOME="$bench" XDG_CONFIG_HOME="$bench/config" XDG_RUNTIME_DIR="$bench"         QT_QPA_PLATFORM=offscreen setpriv --reuid=65534 --regid=1 --clear-groups --inh-caps=-all         /usr/bin/zolping >"$bench/out" 2>&1 &
    local pid=$! started=""
    for _ in $(seq 100); do
        pgrep -u 65534 -x zolping-echo >/dev/null && { started=yes; break; }
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    verdict "the installed program, run by nobody, starts the installed helper"         "the installed program did not start its helper: $(cat "$bench/out")" test -n "$started"
    rm -rf "$bench"

    if dpkg -P zolping >"$work/dpkg.log" 2>&1; then ok "dpkg -P removes the package"; else fail "dpkg -P"; fi
    verdict "nothing of the package is left" "left behind: $(ls -d /usr/libexec/zolping /usr/bin/zolping 2>&1)"         test ! -e /usr/libexec/zolping -a ! -e /usr/bin/zolping
}

if [ "$(id -u)" -eq 0 ] && [ -n "${ZOLPING_LAB:-}" ]; then
    fast=$(awk '$1 == "Fast" {print $2}' "$source/tests/netlab/labhosts.txt")
    install_and_ping
else
    echo "    (installing is checked as root inside the test network only)"
fi

echo "package: $passes passed, $failures failed"
[ $failures -eq 0 ]
