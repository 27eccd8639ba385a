# bash completion for heicconv: options, the values of the enumerated ones, and the files it converts.

# The extensions the converter takes from folders, in any case.
_heicconv_inputs='@(heic|heif|hif|mov|jpg|jpeg|png|mp4)'

_heicconv_options='--help --version --output --mkdir --dry-run --quiet --verbose --json --image-format --quality --downscale
--keep-exif --strip-exif --keep-hdr --no-hdr --motion-video --no-motion-video --video-format --video-quality --video-downscale --thumbnail --size --output-file --info'

# Folders, and the files whose extension is one of the inputs' (compared without regard to case).
_heicconv_files() {
    local cur="$1" restore
    restore=$(shopt -p nocaseglob nocasematch extglob)
    shopt -s nocaseglob nocasematch extglob
    COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "!*.$_heicconv_inputs" -- "$cur"))
    eval "$restore"
}

_heicconv() {
    local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD - 1]}"
    COMPREPLY=()
    case "$prev" in
    --image-format) COMPREPLY=($(compgen -W 'jpeg png none' -- "$cur")) ;;
    --video-format) COMPREPLY=($(compgen -W 'mov mp4 none' -- "$cur")) ;;
    --quality | --video-quality) COMPREPLY=($(compgen -W '0 50 70 85 90 100' -- "$cur")) ;;
    --downscale | --video-downscale) COMPREPLY=($(compgen -W '0 1 2 3 4' -- "$cur")) ;;
    --size) COMPREPLY=($(compgen -W '96 128 256 512' -- "$cur")) ;;
    -o | --output) COMPREPLY=($(compgen -d -- "$cur")) ;;
    --output-file) COMPREPLY=($(compgen -f -- "$cur")) ;;
    *)
        if [[ "$cur" == -* ]]; then
            COMPREPLY=($(compgen -W "$_heicconv_options" -- "$cur"))
        else
            _heicconv_files "$cur"
        fi
        ;;
    esac
}
complete -o filenames -F _heicconv heicconv
