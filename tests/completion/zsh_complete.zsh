# Prints what zsh's completion offers at the end of a command line, one word a line, as an
# interactive zsh with compinit offers it: run in a terminal of its own (zpty), its completion
# functions found in FOLDER before the others, the completion asked for at the end of LINE as
# soon as its line editor starts (no typing, so no race with the shell's start). Each word is the
# match as compadd takes it (a file's name without the folder typed before it).
#
# Usage: zsh -f zsh_complete.zsh FOLDER LINE
zmodload zsh/zpty || exit 1
folder=$1 line=$2
settings=$(mktemp -d) || exit 1
cat >"$settings/.zshrc" <<'SETTINGS'
fpath=("$COMPLETIONS" $fpath)
# -D: no dump file (one named with -d would be replaced by a file of compinit's own).
autoload -Uz compinit && compinit -u -D
PS1=""
zstyle ":completion:*" insert-tab false
# Every match that a completion function adds is printed; compadd's internal uses (-O, -A, -D:
# matches asked for, not added) pass through.
compadd() {
    if (( ${@[(I)-[OAD]*]} )); then
        builtin compadd "$@"
        return
    fi
    local -a words
    builtin compadd -O words "$@"
    print -rl -- "<word>"$^words
    builtin compadd "$@"
}
CompleteLine() {
    BUFFER=$LINE
    CURSOR=$#BUFFER
    zle complete-word
    # The shell lives on until it is read to here: output left unread when a terminal's
    # process ends may be lost.
    print -r -- "<end>"
}
zle -N zle-line-init CompleteLine
SETTINGS
# zpty runs its words as one command line: each is quoted for it.
zpty comp env ZDOTDIR=${(q)settings} COMPLETIONS=${(q)folder} LINE=${(q)line} zsh -d -i || exit 1
while zpty -r comp got; do
    got=${got//$'\r'/}
    [[ $got == *'<end>'* ]] && break
    [[ $got == *'<word>'* ]] && print -r -- "${got#*<word>}"
done
zpty -d comp
rm -rf "$settings"
