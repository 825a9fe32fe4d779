#!/usr/bin/env bash
# Lines lost by a configuration tool that saves in a loop beside a process
# appending lines to the same file (a shell loop of "echo ... >> file", which
# no lock holds off): `mpa-config set` of the built tree against
# `git config --file`, in one run, each for the same number of rounds.
# Prints the lines lost per round and in total, and the saves made and failed.
#   bench/inifile/lost_lines.sh [BUILD_DIR] [ROUNDS] [LINES]
# Needs a built tree (default build/default) and git. Works in a temporary folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/default}"
rounds="${2:-5}"
lines="${3:-1000}"
[[ -x "$build/bin/mpa-config" ]] || { echo "lost_lines.sh: no mpa-config in $build/bin" >&2; exit 2; }
command -v git >/dev/null || { echo "lost_lines.sh: needs git" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" GIT_CONFIG_NOSYSTEM=1

# A line every millisecond or so, so that many saves overlap the appending.
append_lines() { # file
    for ((i = 1; i <= lines; i++)); do
        echo "	line$i = $i" >>"$1"
        sleep 0.001
    done
}

# One round: saves in a loop while the appender runs; prints "lost saves failed".
round() { # tool file
    local tool="$1" file="$2" saves=0 failed=0 value=0
    case "$tool" in
    # set writes all eleven keys, so the file holds them all; --force lets
    # every counted value through, stream or not.
    mpa-config) printf '%s\n' '# appended to' '[MPA Settings]' 'audio_type = 1' \
        'audio_frequency = 48000' 'audio_mode = 0' 'audio_layer = 2' 'psych_model = 1' \
        'audio_bitrate = 1' 'emphasis = 0' 'extension = 0' 'error_protection = 0' \
        'copyright = 0' 'original = 0' >"$file" ;;
    git) printf '# appended to\n[mpa]\n\tbitrate = 1\n' >"$file" ;;
    esac
    append_lines "$file" &
    local appender=$!
    while kill -0 "$appender" 2>/dev/null; do
        value=$((value + 1))
        case "$tool" in
        mpa-config) "$build/bin/mpa-config" set --force "$file" "audio_bitrate=$value" 2>/dev/null ;;
        git) git config --file "$file" mpa.bitrate "$value" 2>/dev/null ;;
        esac || failed=$((failed + 1))
        saves=$((saves + 1))
    done
    wait "$appender"
    local kept
    kept=$(grep -o 'line[0-9]*' "$file" | sort -u | wc -l)
    echo "$((lines - kept)) $saves $failed"
}

for tool in mpa-config git; do
    total=0
    per_round=()
    all_saves=0
    all_failed=0
    for ((r = 1; r <= rounds; r++)); do
        read -r lost saves failed < <(round "$tool" "$work/settings-$r.cfg")
        per_round+=("$lost")
        total=$((total + lost))
        all_saves=$((all_saves + saves))
        all_failed=$((all_failed + failed))
    done
    printf '%-10s lost %5d of %d lines in %d rounds (per round: %s); %d saves, %d failed\n' \
        "$tool" "$total" "$((lines * rounds))" "$rounds" "${per_round[*]}" "$all_saves" \
        "$all_failed"
done
