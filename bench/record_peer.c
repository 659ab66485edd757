/* record-peer: serves one pipe with a fixed status record, so that the tool's status run can be
   counted and timed without the stand-in player. Each connection gets one answer: the 666-byte
   record for the request "*rawinfo\n\r", nothing for anything else.

   Usage: record-peer SOCKET-PATH [CONNECTIONS]
   It prints "ready" once it listens, serves CONNECTIONS connections (default: until SIGTERM)
   and removes its socket when it ends. It ends by itself after a bound lifetime, so a test
   that loses track of it never hangs on it.
   Exit status: 0 after serving; 2 for bad arguments; 1 when the socket cannot be served. */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

enum { RecordSize = 666, LifetimeSeconds = 600 };

static const char Request[] = "*rawinfo\n\r";
static char SocketPath[sizeof((struct sockaddr_un*)0)->sun_path];
static volatile sig_atomic_t Stopping;

static void Stop(int signalNumber) {
    (void)signalNumber;
    Stopping = 1;
}

/* A record like a player's for a tagged song, fields at their fixed offsets. */
static void FillRecord(char* record) {
    memset(record, 0, RecordSize);
    strcpy(record + 0, "C:\\MUSIC\\Quiet Harbour\\02 Lanterns On The Water.flac");
    strcpy(record + 512, "Lanterns On The Water");
    strcpy(record + 544, "Quiet Harbour");
    strcpy(record + 646, "4:37");
    strcpy(record + 656, "1:05");
}

/* Creates every missing folder of the socket's path, private to this user. */
static int MakeFolders(const char* path) {
    char folder[sizeof SocketPath];
    for (size_t i = 1; path[i]; ++i) {
        if (path[i] != '/')
            continue;
        memcpy(folder, path, i);
        folder[i] = '\0';
        if (mkdir(folder, 0700) != 0 && errno != EEXIST)
            return -1;
    }
    return 0;
}

static int IsServed(const struct sockaddr_un* address) {
    const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const int served =
        probe >= 0 && connect(probe, (const struct sockaddr*)address, sizeof *address) == 0;
    if (probe >= 0)
        close(probe);
    return served;
}

static int Listen(const char* path) {
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    strcpy(address.sun_path, path);
    if (IsServed(&address)) {
        close(listener);
        errno = EADDRINUSE; /* another peer is live there: leave it alone */
        return -1;
    }
    unlink(path); /* a socket left over by a peer that was killed */
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, 64) != 0) {
        close(listener);
        return -1;
    }
    return listener;
}

static void Answer(int connection, const char* record) {
    char request[64];
    const ssize_t received = recv(connection, request, sizeof request, 0);
    if (received == (ssize_t)(sizeof Request - 1) &&
        memcmp(request, Request, sizeof Request - 1) == 0)
        send(connection, record, RecordSize, MSG_NOSIGNAL);
}

static long ConnectionCount(int argc, char** argv) {
    if (argc < 3)
        return -1;
    char* end = NULL;
    const long count = strtol(argv[2], &end, 10);
    return end != argv[2] && *end == '\0' && count > 0 ? count : 0;
}

int main(int argc, char** argv) {
    static char record[RecordSize];
    const long connections = ConnectionCount(argc, argv);
    if (argc < 2 || argc > 3 || connections == 0 || argv[1][0] != '/' ||
        strlen(argv[1]) >= sizeof SocketPath) {
        fprintf(stderr, "usage: record-peer SOCKET-PATH [CONNECTIONS]\n");
        return 2;
    }
    strcpy(SocketPath, argv[1]);
    FillRecord(record);

    /* No SA_RESTART: the signal must break the wait in accept. */
    struct sigaction stop = {.sa_handler = Stop};
    sigaction(SIGTERM, &stop, NULL);
    sigaction(SIGINT, &stop, NULL);
    sigaction(SIGALRM, &stop, NULL);
    alarm(LifetimeSeconds);

    const int listener = MakeFolders(SocketPath) == 0 ? Listen(SocketPath) : -1;
    if (listener < 0) {
        fprintf(stderr, "record-peer: cannot serve %s: %s\n", SocketPath, strerror(errno));
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    for (long served = 0; !Stopping && (connections < 0 || served < connections);) {
        const int connection = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue; /* a signal, or a client that gave up */
            break;
        }
        Answer(connection, record);
        close(connection);
        ++served;
    }
    close(listener);
    unlink(SocketPath);
    return 0;
}
