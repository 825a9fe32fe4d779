#!/usr/bin/env bash
# Makes the Debian packages with cpack, installs them with dpkg -i, runs hosts
# against the installed tree and removes the packages again, so the machine
# is left as it was:
#   scripts/package-test.sh          the amd64 packages (preset run, build/run)
#   scripts/package-test.sh --i386   also the i386 runtime and development
#                                    packages (preset i386, build/i386), installed
#                                    beside the amd64 ones and used by an i386 host
# The hosts: the installed mpa-config on the samples, mpa-encode with the
# settings of the sample clip, a plain C host found
# through pkg-config and a C++ host found through find_package and through
# pkg-config, all built against the installed header and run on the module
# the package names; then again once the packages are upgraded in place to
# the next minor version. Needs root (or sudo); refuses to run when one of the
# packages is installed already.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

i386=false
for option in "$@"; do
    case "$option" in
    --i386) i386=true ;;
    *) echo "package-test: unknown option $option" >&2; exit 2 ;;
    esac
done

setup=()
$i386 && setup+=(--i386)
scripts/setup.sh "${setup[@]}"

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# make_packages PRESET: builds the preset and makes its .deb files in
# build/PRESET/packages.
make_packages() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" >/dev/null
    rm -rf "build/$1/packages"
    (cd "build/$1" && cpack -G DEB >cpack.log 2>&1) || { cat "build/$1/cpack.log" >&2; exit 1; }
}

fail() {
    echo "package-test: $*" >&2
    exit 1
}

field() { # DEB FIELD
    dpkg-deb --field "$1" "$2"
}

make_packages run
debs=("$root"/build/run/packages/*.deb)
if $i386; then
    make_packages i386
    # The i386 tools would replace the amd64 ones: one architecture's only.
    debs+=("$root"/build/i386/packages/zv-config-mpa_*.deb "$root"/build/i386/packages/zv-config-mpa-dev_*.deb)
fi

installed=()
for deb in "${debs[@]}"; do
    package="$(field "$deb" Package):$(field "$deb" Architecture)"
    if dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -x "install ok installed" >/dev/null; then
        fail "$package is installed already; remove it first"
    fi
    installed+=("$package")
done

# --- the packages' control fields ------------------------------------------
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/run/CMakeCache.txt)
for deb in "${debs[@]}"; do
    name=$(field "$deb" Package) depends=$(field "$deb" Depends)
    case "$name" in
    zv-config-mpa)
        [[ $(field "$deb" Multi-Arch) == same ]] || fail "$deb is not Multi-Arch: same"
        [[ "$depends" == *libc6* && "$depends" == *libstdc++6* ]] ||
            fail "$deb depends on \"$depends\", not on the C and C++ runtimes"
        [[ "$depends" != *sndfile* && "$depends" != *twolame* && "$depends" != *lame0* ]] ||
            fail "$deb depends on an encoder library: \"$depends\"" ;;
    zv-config-mpa-dev)
        [[ $(field "$deb" Multi-Arch) == same ]] || fail "$deb is not Multi-Arch: same"
        [[ "$depends" == *"zv-config-mpa (= $version)"* ]] || fail "$deb depends on \"$depends\"" ;;
    zv-config-mpa-tools)
        [[ $(field "$deb" Multi-Arch) == no ]] || fail "$deb is Multi-Arch"
        [[ "$depends" == *"zv-config-mpa (= $version)"* && "$depends" == *libc6* ]] ||
            fail "$deb depends on \"$depends\""
        # mpa-encode's libraries, which the tools alone may need.
        for library in libsndfile1 libsoxr0 libtwolame0 libmp3lame0; do
            [[ "$depends" == *"$library "* ]] || fail "$deb does not depend on $library"
        done ;;
    *) fail "unexpected package $deb" ;;
    esac
    echo "$(basename "$deb"): Depends: $depends"
done

# --- installed ---------------------------------------------------------------
work=$(mktemp -d)
cleanup() {
    "${sudo[@]}" dpkg --purge "${installed[@]}" >/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"${sudo[@]}" dpkg -i "${debs[@]}" >/dev/null
echo "installed: ${installed[*]}"

# No user Frameworks folder: the module must find the parser beside itself.
export HOME="$work/home"
multiarch=$(dpkg-architecture -q DEB_HOST_MULTIARCH)
module="/usr/lib/$multiarch/Frameworks/zv_config_mpa.framework/zv_config_mpa"
[[ -e "$module" ]] || fail "no $module"
if readelf -S "$(readlink -f "$module")" | grep '\.debug_' >/dev/null; then
    fail "$module is not stripped"
fi
dpkg -L zv-config-mpa-tools | grep '/man1/mpa-config\.1' >/dev/null || fail "no manual page installed"
for package in zv-config-mpa zv-config-mpa-dev zv-config-mpa-tools; do
    cmp -s LICENSE "/usr/share/doc/$package/copyright" || fail "$package carries no copyright file"
done

# The parser, found beside the module, reads the media clip.
/usr/bin/mpa-config info >/dev/null
/usr/bin/mpa-config show samples/settings.cfg >/dev/null
/usr/bin/mpa-config import samples/clip.mpg "$work/clip.cfg"
grep "^audio_frequency *= *48000" "$work/clip.cfg" >/dev/null ||
    fail "samples/clip.mpg imported as: $(cat "$work/clip.cfg")"
echo "mpa-config from /usr/bin: info, show, import"

# mpa-encode from /usr/bin makes a clip with the imported settings, which
# then imports as the recording does. In stereo: for a joint-stereo request
# the encoder library writes plain stereo frames whenever the bits suffice,
# as this short signal lets them.
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -ac 2 "$work/voice.wav"
/usr/bin/mpa-encode --quiet --settings "$work/clip.cfg" audio_mode=0 "$work/voice.wav" "$work/voice.mp2"
/usr/bin/mpa-config import "$work/voice.mp2" "$work/voice.cfg" >/dev/null
sed 's/^audio_mode .*/audio_mode                      = 0/' "$work/clip.cfg" >"$work/stereo.cfg"
cmp -s "$work/stereo.cfg" "$work/voice.cfg" ||
    fail "the encoded clip imports as $(cat "$work/voice.cfg"), not as $(cat "$work/stereo.cfg")"
echo "mpa-encode from /usr/bin: a clip with the settings of samples/clip.mpg"

# host_run SOURCE BUILD PROGRAM [CMAKE OPTION...]: builds a host project
# against the installed package alone and runs its program.
host_run() {
    local source=$1 build=$2 program=$3
    shift 3
    cmake -S "tests/host/$source" -B "$work/$build" -G Ninja "$@" >/dev/null
    cmake --build "$work/$build" >/dev/null
    "$work/$build/$program" >/dev/null || fail "$build: $program failed"
    hosts+=("$work/$build/$program")
    echo "$build: built against the installed package and run"
}
hosts=()
host_run c_host c-host-pkg-config c_host_test
host_run consumer consumer-cmake consumer -DZV_FIND=cmake
host_run consumer consumer-pkg-config consumer -DZV_FIND=pkg-config
if $i386; then
    toolchain="-DCMAKE_TOOLCHAIN_FILE=$root/cmake/i386-linux-gnu.cmake"
    host_run c_host c-host-i386 c_host_test "$toolchain"
    host_run consumer consumer-cmake-i386 consumer -DZV_FIND=cmake "$toolchain"
fi

# --- an upgrade in place -----------------------------------------------------
# Each package as the next minor version would ship it: the same files, the
# module's version folder Versions/<M.m> renamed to <M.m+1> with
# Versions/Current following it, and the version (and the dependencies on the
# sibling packages) raised. dpkg -i replaces the installed ones; the hosts
# built above, with the module's path compiled in, and mpa-config must still
# find the module.
framework_version=${version%.*.*}
next_framework=${framework_version%.*}.$((${framework_version#*.} + 1))
next_version=$next_framework.${version#*.*.}
mkdir "$work/next"
next_debs=()
for deb in "${debs[@]}"; do
    tree="$work/next/$(basename "$deb" .deb)"
    dpkg-deb --raw-extract "$deb" "$tree"
    while IFS= read -r -d '' folder; do
        mv "$folder" "$(dirname "$folder")/$next_framework"
        # Versions/Current is the runtime package's alone.
        if [[ -L "$(dirname "$folder")/Current" ]]; then
            ln -sfn "$next_framework" "$(dirname "$folder")/Current"
        fi
    done < <(find "$tree" -path "*/zv_config_mpa.framework/Versions/$framework_version" -print0)
    sed -i "s|zv_config_mpa.framework/Versions/$framework_version/|zv_config_mpa.framework/Versions/$next_framework/|" \
        "$tree/DEBIAN/md5sums"
    sed -i -e "s/^Version: .*/Version: $next_version/" -e "s/(= $version)/(= $next_version)/g" \
        "$tree/DEBIAN/control"
    next_debs+=("$tree.deb")
    dpkg-deb --root-owner-group --build "$tree" "$tree.deb" >/dev/null
done
"${sudo[@]}" dpkg -i "${next_debs[@]}" >/dev/null
[[ -e "$(dirname "$module")/Versions/$next_framework/zv_config_mpa" &&
   ! -e "$(dirname "$module")/Versions/$framework_version" ]] ||
    fail "the upgrade to $next_version did not replace Versions/$framework_version"
for host in "${hosts[@]}"; do
    "$host" >/dev/null || fail "$host fails after the upgrade to $next_version"
done
/usr/bin/mpa-config import samples/clip.mpg "$work/clip-next.cfg"
cmp -s "$work/clip.cfg" "$work/clip-next.cfg" || fail "the import differs after the upgrade"
echo "upgraded in place to $next_version: the hosts and mpa-config still load the module"
echo "package-test: passed"
