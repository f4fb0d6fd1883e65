# bash completion of trel: commands, options, the values of options and arguments that
# take one of a list, and file names elsewhere. Everything is read from the tool's own
# help (a value written a|b|c is a list of choices, 1..3 a small range) and the presets
# from `trel filters`, so that it follows the installed tool.

_trel_choices() {  # the choices of a value form: "a|b|c" or a range "1..3"
  case "$1" in
    *'|'*) echo "${1//|/ }" ;;
    [0-9]..[0-9]) seq "${1%%..*}" "${1##*..}" ;;
  esac
}

_trel_option_form() {  # the value form of option $2 in the help of command $1
  "$tool" "$1" --help 2>/dev/null | sed -n "s/^ *\(-[a-z0-9], \)\{0,1\}$2 \([^ ]*\) .*/\2/p" | head -n 1
}

_trel_argument_forms() {  # the value forms of the arguments of command $1 that have one
  "$tool" "$1" --help 2>/dev/null | sed -n '/^arguments:/,/^$/s/^  [^ ]* \([^ ]*|[^ ]*\) .*/\1/p'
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
    --*)
      local values
      values=$(_trel_choices "$(_trel_option_form "$command" "$prev")")
      if [ -n "$values" ]; then
        mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
        return
      fi ;;
  esac
  if [[ $cur == -* ]]; then
    local options
    options=$("$tool" "$command" --help 2>/dev/null | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  local form values=""
  for form in $(_trel_argument_forms "$command"); do
    values+=" $(_trel_choices "$form")"
  done
  [ -n "$values" ] && mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
  local files
  mapfile -t files < <(compgen -f -- "$cur")
  COMPREPLY+=("${files[@]}")
}

complete -o filenames -F _trel trel
