#!/usr/bin/env bash
# The chat recipes that README.md and nowplaying(1) give, run in the real chat clients: irssi and
# WeeChat join a channel on a real IRC server (ngircd) and say the song with their recipe; what
# each client sends on its way to the server, and what a reader in the channel receives, must be
# the song's line whole, with no CR inside. The server takes a CR off the end of a message, so
# the reader alone cannot see the fault: a relay records each client's bytes as the server gets
# them. All of it runs in a network namespace of its own, with nothing but loopback.
#
# Usage: chat_test.sh STANDIN TOOL PIPE-BASE README PAGE
#   STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   README, PAGE: README.md and the configured nowplaying(1).
# Exit status 0 when all holds, 1 when something fails, 77 when a program it needs is missing
# or no network namespace can be made (as a user other than root).
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=recipe_support.sh
. "$(dirname "$0")/recipe_support.sh"
CheckArguments "$@"
# ngircd and ip live in sbin, which a user's PATH may lack.
PATH=$PATH:/usr/sbin:/sbin
packages="ngircd, irssi, weechat-headless, weechat-plugins, socat, tmux, mandoc, util-linux"
Needs "$packages, iproute2" ngircd irssi weechat-headless socat tmux mandoc unshare ip ss
if ! compgen -G '/usr/lib/*/weechat/plugins/exec.so' >/dev/null; then
    echo "SKIP: WeeChat's exec plugin is missing (Debian package weechat-plugins)"
    exit 77
fi

# Everything from here on runs in a network namespace of its own: the server listens on its
# loopback alone, and nothing can leave the machine. (A user namespace would map the user to
# root, whom neither the stand-in's pipe folder nor ngircd accepts.)
if [ "${NOWPLAYING_CHAT_NAMESPACE-}" != 1 ]; then
    if ! unshare -n true 2>/dev/null; then
        echo "SKIP: no network namespace can be made here (unshare -n needs root)"
        exit 77
    fi
    NOWPLAYING_CHAT_NAMESPACE=1 exec unshare -n -- "$0" "$@"
fi
ip link set lo up || exit 1

Begin "$@"

readonly IrssiRecipe='/exec -o nowplaying'
readonly WeechatRecipe="/exec -o -sh nowplaying | tr -d '\\r'"
# UTF-8 tags, with quotes and the bytes a client or a shell could take for its own.
# shellcheck disable=SC2016 # tags with shell syntax, which no client may expand
readonly Artist='ずっと真夜中でいいのに。' Title='Say "q" 100% $HOME \ `x`'
readonly Channel='#np' ServerPort=6667 IrssiPort=6668 WeechatPort=6669

# Runs the command until it succeeds, for up to a minute; says what did not come.
WaitUntil() {
    local what=$1
    shift
    WaitFor "$@" && return
    Fail "$what did not come within a minute"
    return 1
}

# The recipes are the documents' own.
DocumentsGive "$IrssiRecipe" "$WeechatRecipe"

StartPlayer "$Artist" "$Title" 10:04 2:23

# Started as root, ngircd runs as nobody, who cannot write the PID file in the scratch folder: a
# line in its log, and the PID file of the system's ngircd is never touched. The folder of
# further configuration is empty, so the machine's own configuration stays out.
mkdir "$scratch/ngircd.d"
cat >"$scratch/ngircd.conf" <<EOF
[Global]
	Name = irc.test
	Info = the chat recipes' server
	AdminInfo1 = test
	AdminInfo2 = test
	AdminEMail = test@irc.test
	Listen = 127.0.0.1
	Ports = $ServerPort
	MotdPhrase = "test"
	PidFile = $scratch/ngircd.pid
[Limits]
	PingTimeout = 600
[Options]
	DNS = no
	Ident = no
	PAM = no
	IncludeDir = $scratch/ngircd.d
EOF
Start ngircd -n -f "$scratch/ngircd.conf" >"$scratch/ngircd.log" 2>&1
# shellcheck disable=SC2317 # run through WaitUntil
Listening() {
    [ -n "$(ss -Hltn "sport = :$1")" ]
}
WaitUntil "ngircd on port $ServerPort ($(cat "$scratch/ngircd.log"))" \
    Listening "$ServerPort" || exit 1

# The reader: a raw client in the channel, whose file holds every byte the server sent it.
exec 3<>"/dev/tcp/127.0.0.1/$ServerPort"
printf 'NICK reader\r\nUSER reader 0 * :reader\r\nJOIN %s\r\n' "$Channel" >&3
# It reads descriptor 3, which it keeps: a command that Start runs reads /dev/null.
Start sh -c 'exec cat <&3' >"$scratch/reader.log"
exec 3>&-
WaitUntil "the reader's join" grep -q " 366 reader $Channel " "$scratch/reader.log" || exit 1

# A relay in front of the server for one client: the file holds all the client sends.
StartRelay() {
    local port=$1 file=$2
    Start socat -r "$file" "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" \
        "TCP:127.0.0.1:$ServerPort"
    WaitUntil "the relay on port $port" Listening "$port"
}

# The reader's lines that carry a message of NICK to the channel.
ReceivedLines() {
    grep -a "^:$1![^ ]* PRIVMSG $Channel :" "$scratch/reader.log"
}
# shellcheck disable=SC2317 # run through WaitUntil
Received() {
    [ "$(ReceivedLines "$1" | grep -c .)" -ge "$2" ]
}
# The messages to the channel in the bytes a client sent: SentLines FILE.
SentLines() {
    grep -a "^PRIVMSG $Channel :" "$1"
}
# shellcheck disable=SC2317 # run through WaitUntil
Sent() {
    [ "$(SentLines "$1" | grep -c .)" -ge "$2" ]
}
# shellcheck disable=SC2317 # run through WaitUntil
Joined() {
    grep -aq "^:$1![^ ]* JOIN :$Channel" "$scratch/reader.log"
}

# The client said the song's line whole, as its COUNTth message: what it sent and what the
# reader received end in the message's one CR LF, with no CR inside.
ExpectSaid() {
    local client=$1 nick=$2 sent=$3 count=$4 got
    WaitUntil "$client's message" Received "$nick" "$count" &&
        WaitUntil "$client's message in the relay" Sent "$sent" "$count" || return
    got=$(SentLines "$sent" | tail -n 1)
    [ "$got" = "PRIVMSG $Channel :$song_line"$'\r' ] ||
        Fail "$client sent: $(od -c <<<"$got" | tail -n 4)"
    got=$(ReceivedLines "$nick" | tail -n 1)
    [ "${got#*" PRIVMSG $Channel :"}" = "$song_line"$'\r' ] ||
        Fail "the reader got from $client: $(od -c <<<"$got" | tail -n 4)"
}

# irssi, in a terminal of tmux's, joins on start and is told the recipe as a user types it.
StartRelay "$IrssiPort" "$scratch/irssi.sent" || exit 1
mkdir "$scratch/irssi"
cat >"$scratch/irssi/config" <<EOF
servers = ( { address = "127.0.0.1"; port = "$IrssiPort"; chatnet = "np"; autoconnect = "yes"; } );
chatnets = { np = { type = "IRC"; }; };
channels = ( { name = "$Channel"; chatnet = "np"; autojoin = "yes"; } );
settings = { core = { nick = "irssiuser"; user_name = "irssi"; real_name = "irssi"; }; };
EOF
tmux_servers+=("$scratch/chat.socket")
tmux -S "$scratch/chat.socket" -f /dev/null new-session -d -x 200 -y 20 \
    irssi --home="$scratch/irssi"
if WaitUntil "irssi's join" Joined irssiuser; then
    tmux -S "$scratch/chat.socket" send-keys -l "/window goto $Channel" \; send-keys Enter \; \
        send-keys -l "$IrssiRecipe" \; send-keys Enter
    ExpectSaid irssi irssiuser "$scratch/irssi.sent" 1
fi

# WeeChat, headless, joins on start and is told the recipe through its FIFO, in the channel.
StartRelay "$WeechatPort" "$scratch/weechat.sent" || exit 1
fifo=$scratch/weechat.fifo
start="/set fifo.file.path $fifo;/server add np 127.0.0.1/$WeechatPort -notls -nicks=wcuser"
start+=" -autojoin=$Channel;/connect np"
Start weechat-headless --dir "$scratch/weechat" --run-command "$start" \
    >"$scratch/weechat.out" 2>&1
if WaitUntil "WeeChat's join" Joined wcuser && WaitUntil "WeeChat's FIFO" test -p "$fifo"; then
    printf 'irc.np.%s *%s\n' "$Channel" "$WeechatRecipe" >"$fifo"
    ExpectSaid WeeChat wcuser "$scratch/weechat.sent" 1

    # irssi's recipe puts the CR inside WeeChat's message: the fault WeeChat's recipe is for,
    # and proof that the check above sees it.
    printf 'irc.np.%s *%s\n' "$Channel" "$IrssiRecipe" >"$fifo"
    if WaitUntil "WeeChat's message" Sent "$scratch/weechat.sent" 2; then
        got=$(SentLines "$scratch/weechat.sent" | tail -n 1)
        [ "$got" = "PRIVMSG $Channel :$song_line"$'\r\r' ] ||
            Fail "WeeChat with '$IrssiRecipe' sent, not the CR inside: $(od -c <<<"$got")"
    fi
    printf '*/quit\n' >"$fifo"
fi

Finish "the irssi and WeeChat recipes hold"
