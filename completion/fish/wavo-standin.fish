# fish completion for wavo-standin(1)
complete -c wavo-standin -f
complete -c wavo-standin -l path -r -F -d "the file's path"
complete -c wavo-standin -l title -x -d "the title tag"
complete -c wavo-standin -l artist -x -d "the artist tag"
complete -c wavo-standin -l length -x -d "the song's length (M:SS)"
complete -c wavo-standin -l position -x -d "where the song is (M:SS)"
complete -c wavo-standin -l paused -d "keep the position still"
complete -c wavo-standin -l record -r -F -d "send the file's bytes in place of a record"
# Its address is optional: a socket's path is what can be completed.
complete -c wavo-standin -l mpd -F -d "serve what MPD plays"
complete -c wavo-standin -l mpd-password-file -r -F -d "send the file's first line as MPD's password"
complete -c wavo-standin -l mpris -d "serve what an MPRIS player plays"
complete -c wavo-standin -l mpris-ignore -x -d "never show these players"
complete -c wavo-standin -l background -d "return once the pipe is served"
complete -c wavo-standin -l help -d "show the help"
complete -c wavo-standin -l version -d "show the version"
