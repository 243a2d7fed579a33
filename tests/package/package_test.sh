#!/usr/bin/env bash
# Builds the Debian package with the build tree's `package` target, reads it back with dpkg-deb
# (control fields, file list, desktop entry), unpacks it with `dpkg -x` into a temporary root
# and runs the program from there, offscreen, as a user who cannot write its folder (nobody
# when run as root): to the frame and back out, checking where the settings went.
#   tests/package/package_test.sh BUILD_DIR VERSION CLOSE_FRAME_LIBRARY
set -uo pipefail
build=$1 version=$2 closer=$3
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
chmod 755 "$work"

deb="$build/orvantis_${version}_amd64.deb"
rm -f -- "$deb"
cmake --build "$build" --target package >"$work/package.log" 2>&1 || {
    tail -n 40 "$work/package.log" >&2
    die "the package target failed"
}
[[ -f "$deb" ]] || die "no $deb after the package target ($(ls "$build"/*.deb 2>/dev/null))"

# Control fields, as dpkg reads them.
field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == orvantis ]] || fail "Package is '$(field Package)'"
[[ "$(field Version)" == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ "$(field Architecture)" == amd64 ]] || fail "Architecture is '$(field Architecture)'"
[[ "$(field Section)" == database ]] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
description=$(field Description)
[[ "$(head -n1 <<<"$description")" == *"MySQL and MariaDB"* ]] || fail "Description summary is '$(head -n1 <<<"$description")'"
(($(wc -l <<<"$description") >= 3)) || fail "Description has no long text"
[[ "$(sed -n 2p <<<"$description")" != *"$(head -n1 <<<"$description")"* ]] || fail "Description repeats its summary"
depends=$(field Depends)
# The libraries the program links, each with the lowest version its symbols need, and Qt's
# translations, which no linker sees.
for dep in libqt6core6 libqt6gui6 libqt6widgets6 libmariadb3 libsodium23 libsecret-1-0 libc6 libstdc++6; do
    [[ ", $depends," == *", $dep (>= "[0-9]*")"[,\ ]* ]] || fail "Depends lacks a versioned $dep: $depends"
done
[[ ", $depends," == *", qt6-translations-l10n,"* ]] || fail "Depends lacks qt6-translations-l10n: $depends"

# Exactly these files, the program executable by all and owned by root.
dpkg-deb -c "$deb" >"$work/contents"
files=$(awk '$1 !~ /^d/ {print $6}' "$work/contents" | sort | tr '\n' ' ')
expected="./usr/bin/orvantis ./usr/share/applications/orvantis.desktop ./usr/share/icons/hicolor/scalable/apps/orvantis.svg "
[[ "$files" == "$expected" ]] || fail "the package holds: $files"
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/orvantis$' "$work/contents" ||
    fail "usr/bin/orvantis: $(grep 'usr/bin/orvantis' "$work/contents")"

fs="$work/fs"
dpkg -x "$deb" "$fs" || die "dpkg -x failed"
entry="$fs/usr/share/applications/orvantis.desktop"
for line in '[Desktop Entry]' 'Type=Application' 'Exec=orvantis' 'Icon=orvantis'; do
    grep -qxF "$line" "$entry" || fail "the desktop entry lacks '$line'"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
fi
file "$fs/usr/bin/orvantis" | grep -q 'ELF 64-bit.*x86-64' || fail "usr/bin/orvantis is $(file -b "$fs/usr/bin/orvantis")"

# The user: nobody when we are root (root may write anywhere); ourselves otherwise, with the
# program's folder made read-only, as /usr/bin is to a user.
install -m 755 "$closer" "$work/close-frame.so"
home="$work/home"
mkdir -m 700 "$home" "$work/run"
if ((EUID == 0)); then
    chown nobody:nogroup "$home" "$work/run"
    as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }
else
    chmod a-w "$fs/usr/bin"
    as_user() { "$@"; }
fi
as_user test -w "$fs/usr/bin" && die "the program's folder is writable by the user who runs it"

# run NAME [VAR=VALUE...]: the program to the frame and back out, in a clean environment.
run() {
    local name=$1 rc
    shift
    as_user timeout 120 env -i PATH=/usr/bin:/bin "HOME=$home" "XDG_RUNTIME_DIR=$work/run" \
        QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: LANG=C.UTF-8 \
        "LD_PRELOAD=$work/close-frame.so" "$@" "$fs/usr/bin/orvantis" \
        >"$work/$name.out" 2>"$work/$name.err"
    rc=$?
    ((rc == 0)) || fail "$name: exit $rc; stderr: $(cat "$work/$name.err")"
    grep -qF 'frame shown: MainForm "Orvantis program"' "$work/$name.err" ||
        fail "$name: the frame was never shown; stderr: $(cat "$work/$name.err")"
    ! grep -q '^message box:' "$work/$name.err" || fail "$name: $(grep '^message box:' "$work/$name.err")"
}
# mode PATH: its permission bits, as the user sees them; text PATH: its lines, as the user reads them.
mode() { as_user stat -c %a "$1"; }
text() { as_user cat "$1" | tr -d '\r'; }

# A first run writes a new file in ~/.config/orvantis, for the user alone.
ini="$home/.config/orvantis/orvantis.ini"
run first
[[ -f "$ini" ]] || fail "first: no $ini (the home holds: $(as_user find "$home" | tr '\n' ' '))"
[[ ! -e "$fs/usr/bin/orvantis.ini" ]] || fail "first: a settings file beside the program"
[[ "$(mode "$ini")" == 600 ]] || fail "first: the settings file has mode $(mode "$ini")"
[[ "$(mode "${ini%/*}")" == 700 ]] || fail "first: its folder has mode $(mode "${ini%/*}")"
for line in '[Main]' '[Connect]' 'Host=localhost' 'UserName=root' '[TabInfo]'; do
    text "$ini" | grep -qxF "$line" || fail "first: the file lacks '$line'"
done
text "$ini" | grep -Eq '^Width=[0-9]+' || fail "first: no frame width saved"

# The next run reads that file and writes it back: a login and a line of the user's own stay.
as_user sh -c "printf '; the user s note\r\n[Connect]\r\nUserName=pkgcheck\r\n' >'$ini'"
run second
text "$ini" >"$work/second.ini"
grep -qxF '; the user s note' "$work/second.ini" || fail "second: the user's line is gone"
grep -qxF 'UserName=pkgcheck' "$work/second.ini" || fail "second: the login was not read from $ini: $(cat "$work/second.ini")"
grep -qxF '[Main]' "$work/second.ini" || fail "second: the frame was not saved to $ini"

# With XDG_CONFIG_HOME set, that folder holds the file and ~/.config is left alone.
before=$(text "$ini" | md5sum)
run xdg "XDG_CONFIG_HOME=$home/xdg"
[[ -f "$home/xdg/orvantis/orvantis.ini" ]] || fail "xdg: no $home/xdg/orvantis/orvantis.ini"
[[ "$(text "$ini" | md5sum)" == "$before" ]] || fail "xdg: ~/.config/orvantis/orvantis.ini changed"
[[ ! -e "$fs/usr/bin/orvantis.ini" ]] || fail "xdg: a settings file beside the program"

if ((failures)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "package $deb: fields, files and settings folder as expected"
