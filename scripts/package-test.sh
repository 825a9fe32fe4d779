#!/usr/bin/env bash
# Makes the Debian packages with cpack, installs them with dpkg -i, runs hosts
# against the installed tree and removes the packages again, so the machine
# is left as it was:
#   scripts/package-test.sh          the amd64 packages (preset run, build/run)
#   scripts/package-test.sh --i386   also the i386 runtime and development
#                                    packages (preset i386, build/i386), installed
#                                    beside the amd64 ones and used by an i386 host
# The hosts: the installed mpa-config on the samples, a plain C host found
# through pkg-config and a C++ host found through find_package and through
# pkg-config, all built against the installed header and run on the module
# the package names. Needs root (or sudo); refuses to run when one of the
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
            fail "$deb depends on \"$depends\", not on the C and C++ runtimes" ;;
    zv-config-mpa-dev)
        [[ $(field "$deb" Multi-Arch) == same ]] || fail "$deb is not Multi-Arch: same"
        [[ "$depends" == *"zv-config-mpa (= $version)"* ]] || fail "$deb depends on \"$depends\"" ;;
    zv-config-mpa-tools)
        [[ $(field "$deb" Multi-Arch) == no ]] || fail "$deb is Multi-Arch"
        [[ "$depends" == *"zv-config-mpa (= $version)"* && "$depends" == *libc6* ]] ||
            fail "$deb depends on \"$depends\"" ;;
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

# The parser, found beside the module, reads the media clip.
/usr/bin/mpa-config info >/dev/null
/usr/bin/mpa-config show samples/settings.cfg >/dev/null
/usr/bin/mpa-config import samples/clip.mpg "$work/clip.cfg"
grep "^audio_frequency *= *48000" "$work/clip.cfg" >/dev/null ||
    fail "samples/clip.mpg imported as: $(cat "$work/clip.cfg")"
echo "mpa-config from /usr/bin: info, show, import"

# host_run SOURCE BUILD PROGRAM [CMAKE OPTION...]: builds a host project
# against the installed package alone and runs its program.
host_run() {
    local source=$1 build=$2 program=$3
    shift 3
    cmake -S "tests/host/$source" -B "$work/$build" -G Ninja "$@" >/dev/null
    cmake --build "$work/$build" >/dev/null
    "$work/$build/$program" >/dev/null || fail "$build: $program failed"
    echo "$build: built against the installed package and run"
}
host_run c_host c-host-pkg-config c_host_test
host_run consumer consumer-cmake consumer -DZV_FIND=cmake
host_run consumer consumer-pkg-config consumer -DZV_FIND=pkg-config
if $i386; then
    toolchain="-DCMAKE_TOOLCHAIN_FILE=$root/cmake/i386-linux-gnu.cmake"
    host_run c_host c-host-i386 c_host_test "$toolchain"
    host_run consumer consumer-cmake-i386 consumer -DZV_FIND=cmake "$toolchain"
fi
echo "package-test: passed"
