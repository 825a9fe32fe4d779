# The install that a benchmark script runs, sourced by the scripts that time
# what a host gets: installs BUILD_DIR into a temporary folder, which goes
# with the script's exit, and sets
#   work    the temporary folder, for the script's own files too
#   host    the installed mpa-config
#   module  the installed module (the framework's unversioned link)
# HOME is set to a folder that does not exist, so that no user Frameworks
# folder is searched: the module finds the parser beside itself.
#   source "$root/bench/staged_install.sh" BUILD_DIR
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --install "$1" --prefix "$work/stage" >/dev/null
host="$work/stage/bin/mpa-config"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$1/CMakeCache.txt")
module="$work/stage/$libdir/Frameworks/zv_config_mpa.framework/zv_config_mpa"
export HOME="$work/home"
