/*
 * Turns the command line's options into the bytes sent for each request. SourceFromOptions comes
 * first and reads a record file, if one is given, into memory once. ReplyFor then returns those
 * bytes unchanged, or else works out the song's position from the time since the start and encodes
 * it.
 */
#include "standin/song_source.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "standin/refusal.h"

namespace {

Refusal UnreadableRecord(const std::string& file, const std::string& why) {
    return Refusal{ExitBadUsage, "--record " + file + ": " + why};
}

std::string ReadFixedReply(const std::string& file) {
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw UnreadableRecord(file, std::strerror(errno));
    std::string bytes;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        throw UnreadableRecord(file, "not a regular file");
    }
    // Read one byte past the bound, so a file that grew since fstat is still caught.
    char chunk[8192];
    for (;;) {
        const ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Kept before close, which may overwrite errno.
            const int error = errno;
            close(descriptor);
            throw UnreadableRecord(file, std::strerror(error));
        }
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
        // Checked after each chunk, so at most 8192 bytes beyond the bound are held; a file of
        // exactly the bound passes.
        if (bytes.size() > MostFixedReplyBytes) {
            close(descriptor);
            throw UnreadableRecord(file,
                                   "larger than " + std::to_string(MostFixedReplyBytes) + " bytes");
        }
    }
    close(descriptor);
    return bytes;
}

} // namespace

ReplySource SourceFromOptions(const StandinOptions& options, StandinClock::time_point started) {
    ReplySource source;
    source.started = started;
    if (options.recordFile)
        source.fixedReply = ReadFixedReply(*options.recordFile);
    source.song = options.song;
    return source;
}

SongReport SongAt(const StaticSong& song, StandinClock::duration elapsed) {
    std::int64_t position = song.positionSeconds;
    if (!song.paused) {
        position += std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        // With a length of 200 and a start of 190, 15 s give 205, cut to 200; a start of 250 stays
        // at 250 rather than jump back. A length of 0 sets no end.
        if (song.lengthSeconds > 0 && position > song.lengthSeconds)
            position = std::max(song.lengthSeconds, song.positionSeconds);
    }
    return SongReport{song.path, song.title, song.artist, ClockText(song.lengthSeconds),
                      ClockText(position)};
}

std::string ReplyFor(const ReplySource& source, StandinClock::time_point now) {
    // An empty file still counts as given, and gives an empty reply.
    if (source.fixedReply)
        return *source.fixedReply;
    return RecordBytes(SongAt(source.song, now - source.started));
}
