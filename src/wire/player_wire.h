// The wire between the tool and the player, as plain bytes: the pipe's name, the request and the
// layout of the status record. The tool, the stand-in player, the tests and the bench all take it
// from here.
#pragma once

#include <stddef.h>

inline constexpr char PlayerPipePath[] = "/pipe/wavo";

// "*rawinfo", then LF and CR, in that order: 10 bytes, no NUL on the wire.
inline constexpr char RawInfoRequestBytes[] = "*rawinfo\n\r";
inline constexpr size_t RawInfoRequestSize = sizeof RawInfoRequestBytes - 1;

// A follower's request, "*rawfollow" then LF and CR: 12 bytes, no NUL on the wire. The player
// answers it with the status record at once, and again, one record a message, each time the
// record's bytes change, for as long as the follower stays connected. Its own length keeps it
// apart from the tool's request, which the player takes only whole.
inline constexpr char FollowRequestBytes[] = "*rawfollow\n\r";
inline constexpr size_t FollowRequestSize = sizeof FollowRequestBytes - 1;

// The status record: NUL-terminated texts that start at fixed offsets. A text that fills its
// field runs on into the next ones, up to the record's end.
inline constexpr size_t PlayerRecordSize = 666;
inline constexpr size_t FilePathAt = 0;     // parts separated by backslashes
inline constexpr size_t FirstTagAt = 512;   // the title
inline constexpr size_t SecondTagAt = 544;  // the artist
inline constexpr size_t LengthTextAt = 646; // "M:SS"; "0:00" when the player knows no length
inline constexpr size_t PositionTextAt = 656;

// Each field's room, up to the next field's start (the last runs to the record's end).
inline constexpr size_t FilePathRoom = FirstTagAt - FilePathAt;
inline constexpr size_t FirstTagRoom = SecondTagAt - FirstTagAt;
inline constexpr size_t SecondTagRoom = LengthTextAt - SecondTagAt;
inline constexpr size_t LengthTextRoom = PositionTextAt - LengthTextAt;
inline constexpr size_t PositionTextRoom = PlayerRecordSize - PositionTextAt;

// ---- the song message

// A follower's request for the song message, "*rawsongs" then LF and CR: 11 bytes, no NUL on the
// wire; its own length keeps it apart from the other two requests. The player answers it with the
// song message at once, and again, one a message, at the same moments as it sends a follower of
// FollowRequestBytes its record: each time the song's message changes, and at each whole second of
// the shown position while it plays.
inline constexpr char SongRequestBytes[] = "*rawsongs\n\r";
inline constexpr size_t SongRequestSize = sizeof SongRequestBytes - 1;

// The song message tells the song as the player's source knows it, before any cut of the record:
// a head of fixed size, then its texts, each a count of bytes and those bytes, so that no byte
// of a text can be taken for a separator and a reader knows where each ends before it reads it.
// Numbers are little-endian.
//   mark      4 bytes, SongMessageMark: a record (666 bytes from its path) is never taken for one
//   state     1 byte, a PlayState
//   position  8 bytes, signed: milliseconds played
//   length    8 bytes, signed: milliseconds; -1 when the player knows no length
//   rate      4 bytes, unsigned: the rate of play in thousandths (1000: as recorded)
//   then SongTextCount texts, in SongText's order, each a 2-byte count and that many bytes
// and after the last only NUL bytes up to LeastSongMessageBytes, none in a message longer than
// that. A text is any bytes the player gave (control characters as their pictures,
// U+2400-U+2421, as the record has them), cut between UTF-8 characters to the player's bounds; a
// byte that is not UTF-8 passes as it is. A message of another size, mark or state, or with
// other bytes after its texts, is none: a reader takes it as no song.
inline constexpr char SongMessageMark[] = "song";
inline constexpr size_t SongMarkSize = sizeof SongMessageMark - 1;
inline constexpr size_t SongStateAt = 4;
inline constexpr size_t SongPositionAt = 5;
inline constexpr size_t SongLengthAt = 13;
inline constexpr size_t SongRateAt = 21;
inline constexpr size_t SongTextsAt = 25;
inline constexpr size_t SongTextCountBytes = 2;

enum class PlayState : unsigned char { NoSong = 0, Playing = 1, Paused = 2, Stopped = 3 };

enum class SongText : unsigned char {
    Title,
    Artist,
    Album,
    Station,  // a stream's station
    Name,     // the file's name: its path's last part, or a stream's whole address
    Location, // the file's path or the stream's URL
    Player,   // the player's name
};
inline constexpr size_t SongTextCount = 7;

// The shortest song message: a record's size, so that one message unread fills a follower's
// socket as a record does, and the player keeps the newest for it rather than a queue.
inline constexpr size_t LeastSongMessageBytes = PlayerRecordSize;
// The longest song message a player sends and a follower takes: the player bounds each text well
// within it (its limits), and a follower reads it into a buffer of this size, never more.
inline constexpr size_t MostSongMessageBytes = 16384;
