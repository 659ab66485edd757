# fish completion for nowplaying-follow(1)
complete -c nowplaying-follow -f
complete -c nowplaying-follow -l idle -x -d "print the text in place of the idle line"
complete -c nowplaying-follow -l help -d "show the help"
complete -c nowplaying-follow -l version -d "show the version"
