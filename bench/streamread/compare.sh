#!/usr/bin/env bash
# Side-by-side cost of reading a media file's audio parameters: the installed
# `mpa-config show` process against `ffprobe -show_streams` and `mediainfo`,
# on program and transport streams of about 10 MB and 1 GB made from the
# shipped sample. Prints wall time (median of several runs), the bytes each
# process read from the media file (counted with strace when installed) and
# all bytes it read (rchar, shared libraries included), then the ratios.
#   bench/streamread/compare.sh [BUILD_DIR] [RUNS]
# Needs a built tree (default build/default, else build/release or build), ffmpeg and ffprobe;
# mediainfo and strace are used when present. Works in a temporary folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-}"
runs="${2:-5}"
if [[ -z "$build" ]]; then
    for b in "$root/build/default" "$root/build/release" "$root/build"; do [[ -f "$b/CMakeCache.txt" ]] && build="$b" && break; done
fi
[[ -n "$build" && -f "$build/CMakeCache.txt" ]] || { echo "compare.sh: no build tree" >&2; exit 2; }
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "compare.sh: needs ffmpeg" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/stage" >/dev/null
host="$work/stage/bin/mpa-config"
export HOME="$work/home"

# --- the files ---------------------------------------------------------------
sample="$root/samples/clip.mpg"
ffmpeg -nostdin -v error -i "$sample" -c copy -f mpegts "$work/clip.ts"
make_file() { # source size out format
    ffmpeg -nostdin -v error -stream_loop -1 -i "$1" -c copy -fs "$2" -f "$4" "$3"
}
echo "making files in $work ..." >&2
make_file "$sample" 10000000 "$work/small.mpg" mpeg
make_file "$work/clip.ts" 10000000 "$work/small.ts" mpegts
make_file "$sample" 1000000000 "$work/large.mpg" mpeg
make_file "$work/clip.ts" 1000000000 "$work/large.ts" mpegts

# --- measuring ---------------------------------------------------------------
now_ns() { date +%s%N; }

# Median wall time in milliseconds of `runs` runs.
wall_ms() {
    local times=() t0 t1
    for ((i = 0; i < runs; i++)); do
        t0=$(now_ns)
        "$@" >/dev/null 2>&1 || true
        t1=$(now_ns)
        times+=($(((t1 - t0) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

# rchar of the command: a reaped child's I/O counts are added to its parent's,
# and `exec cat` reads them from the subshell that waited.
rchar() {
    ( "$@" >/dev/null 2>&1 || true; exec cat /proc/self/io ) | awk '/^rchar/ {print $2}'
}

# Bytes read from the media file itself, from an strace of the run.
file_bytes() {
    local file=$1
    shift
    command -v strace >/dev/null || { echo "-"; return; }
    strace -f -qq -s 0 -e trace=openat,open,read,pread64,readv,preadv,close -o "$work/trace" \
        "$@" >/dev/null 2>&1 || true
    awk -v f="\"$file\"" '
        {
            pid = $1; line = $0; sub(/^[0-9]+ +/, "", line)
            n = split(line, p, "= "); ret = p[n] + 0
            if (line ~ /resumed>/) { if (pid in pending && ret > 0) sum += ret; delete pending[pid]; next }
            name = line; sub(/\(.*/, "", name)
            fdstr = line; sub(/^[^(]*\(/, "", fdstr); sub(/[,) ].*/, "", fdstr); fdn = fdstr + 0
        }
        name ~ /^open/ { if (index(line, f) && ret >= 0) fd[ret] = 1; next }
        name == "close" { delete fd[fdn]; next }
        name ~ /^p?read/ && (fdn in fd) {
            if (line ~ /unfinished/) pending[pid] = 1; else if (ret > 0) sum += ret }
        END { printf "%d", sum }' "$work/trace"
}

tools=(mpa-config ffprobe)
command -v mediainfo >/dev/null && tools+=(mediainfo)
run_tool() { # tool file
    case $1 in
    mpa-config) echo "$host" show "$2" ;;
    ffprobe) echo ffprobe -v error -show_streams "$2" ;;
    mediainfo) echo mediainfo "$2" ;;
    esac
}

declare -A T B R
printf '%-10s %12s  %-10s %10s %14s %14s\n' file size tool "wall ms" "file bytes" "rchar"
for f in small.mpg large.mpg small.ts large.ts; do
    path="$work/$f"
    size=$(stat -c %s "$path")
    for tool in "${tools[@]}"; do
        read -ra cmd <<<"$(run_tool "$tool" "$path")"
        T[$f,$tool]=$(wall_ms "${cmd[@]}")
        B[$f,$tool]=$(file_bytes "$path" "${cmd[@]}")
        R[$f,$tool]=$(rchar "${cmd[@]}")
        printf '%-10s %12d  %-10s %10s %14s %14s\n' "$f" "$size" "$tool" "${T[$f,$tool]}" \
            "${B[$f,$tool]}" "${R[$f,$tool]}"
    done
done

echo
echo "ratios (mpa-config / ffprobe; goal: time <= 0.5, file bytes <= 0.1)"
for f in small.mpg large.mpg small.ts large.ts; do
    awk -v f="$f" -v t1="${T[$f,mpa-config]}" -v t2="${T[$f,ffprobe]}" \
        -v b1="${B[$f,mpa-config]}" -v b2="${B[$f,ffprobe]}" 'BEGIN {
        printf "  %-10s time %.2f  file bytes %s\n", f, t1 / t2, (b2 > 0 ? sprintf("%.4f", b1 / b2) : "-") }'
done
echo "flat in size (mpa-config large / small)"
for k in mpg ts; do
    awk -v k="$k" -v t1="${T[large.$k,mpa-config]}" -v t2="${T[small.$k,mpa-config]}" \
        -v b1="${B[large.$k,mpa-config]}" -v b2="${B[small.$k,mpa-config]}" 'BEGIN {
        printf "  %-4s time %.2f  file bytes %s\n", k, t1 / t2, (b2 > 0 ? sprintf("%.2f", b1 / b2) : "-") }'
done
