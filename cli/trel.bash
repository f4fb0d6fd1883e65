# bash completion of trel: commands, options, preset filters, kernels and the other
# named values; file names elsewhere. Options are read from the tool's own help, the
# presets from `trel filters`, so that they follow the installed tool.

_trel_words_after() {  # the values listed for an option, by option name
  case "$1" in
    --kernel) echo "spline bell triangle box hermite lanczos3 mitchell" ;;
    --plane) echo "rgb red green blue hue saturation value cyan magenta yellow black intensity lightness index" ;;
    --space) echo "rgb hsv hsl" ;;
    --compression) echo "none packbits lzw deflate" ;;
    --mode)
      if [ "$2" = fit ]; then echo "0 1 2 3"; else echo "left right top bottom leftright topbottom all"; fi ;;
    --format) echo "avif bmp gif heic heif jpg jpeg jxl pcx png tif tga webp" ;;
    --size) echo "1 2 3" ;;
  esac
}

_trel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local tool=${COMP_WORDS[0]} command=${COMP_WORDS[1]}
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    local commands
    commands=$("$tool" --help 2>/dev/null | sed -n '/^commands:/,/^$/s/^  \([a-z]*\) .*/\1/p')
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi
  case "$prev" in
    --preset)
      local presets IFS=$'\n'
      # Completed by the name without its category, as the tool accepts it.
      presets=$("$tool" filters 2>/dev/null | sed 's/ (.*)$//' | tr '[:upper:]' '[:lower:]')
      # -o filenames below quotes the blanks inside the names.
      mapfile -t COMPREPLY < <(compgen -W "$presets" -- "$cur")
      return ;;
    -o | --output-dir | --base)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    --files-from | --file | --draw)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
  esac
  local values
  values=$(_trel_words_after "$prev" "$command")
  if [ -n "$values" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
    return
  fi
  if [[ $cur == -* ]]; then
    local options
    options=$("$tool" "$command" --help 2>/dev/null | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  if [ "$command" = effect ]; then
    local effects="negative solarize grayscale oldlook spray sand sinus circle fisheye"
    mapfile -t COMPREPLY < <(compgen -W "$effects" -- "$cur")
  fi
  local files
  mapfile -t files < <(compgen -f -- "$cur")
  COMPREPLY+=("${files[@]}")
}

complete -o filenames -F _trel trel
