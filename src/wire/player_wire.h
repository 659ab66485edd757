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
