# bash completion of mpa-encode: its options, the setting keys as key=, and
# files (audio for IN and OUT, settings and media for --settings).
_mpa_encode() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case "$prev" in
    --settings | --module)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return ;;
    esac
    case "$cur" in
    -*)
        mapfile -t COMPREPLY < <(compgen -W "--settings --module --force --quiet --help --version --" -- "$cur")
        return ;;
    *=*)
        return ;;
    esac
    local keys="audio_type= audio_frequency= audio_mode= audio_layer= psych_model= audio_bitrate=
                emphasis= extension= error_protection= copyright= original="
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -W "$keys" -- "$cur"; compgen -f -- "$cur")
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
}
complete -F _mpa_encode mpa-encode
