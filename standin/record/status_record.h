// The status record the player sends: five NUL-terminated texts at fixed places, 666 bytes, made
// from what a source knows of its song by one set of rules, so that the tool's line shows the
// song as its player knows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player_wire.h"

// How the parts of a song's path are separated.
enum class PathKind {
    AnySlash,  // '/' or '\', as a path typed for the player
    LinuxPath, // '/' only: a backslash belongs to the name it is in
    StreamUrl, // a stream's address, which names the song only as a whole
};

// What a source knows of its song, as texts; the record cuts each to fit.
struct KnownSong {
    std::string path; // a file's path, or a stream's address
    std::string title;
    std::string artist;
    std::string lengthText; // "0:00" when no length is known
    std::string positionText;
    PathKind pathKind = PathKind::AnySlash;
    std::string streamName = {}; // the station, for a stream
    // What only the followers' song message tells (see song_message.h): the record has no room.
    PlayState state = PlayState::Playing; // NoSong is told by knowing nothing
    std::string album = {};
    std::string player = {}; // the player's name
    std::int64_t positionMs = 0;
    std::int64_t lengthMs = -1; // -1: unknown
    std::uint32_t rateThousandths = 1000;
};

// The record made for a song: its bytes, and what was cut to make it.
struct StatusRecord {
    std::string bytes;             // the 666 bytes
    std::vector<std::string> cuts; // one line for each text that was cut, in bytes
};
// The record of `song`, by these rules, in order of precedence:
//  - every text is cleaned (CleanText: no control characters) and cut at a UTF-8 character
//    boundary to fit its field;
//  - a title with an artist (or, for a stream, with its station name) is sent as the two tags;
//  - otherwise the song is named by one text, which the path field carries so that the tool shows
//    it whole: the title; for a stream its station name, else its address; else the file name
//    after the path's last separator; else the artist. A Linux name's backslashes become
//    BackslashLookAlike. The name is cut so that the tool's whole line, time text included, fits
//    its 255 bytes, and the path sent keeps its last backslash and that name within them;
//  - nothing known: every text empty, which the tool prints as the idle line.
StatusRecord MakeStatusRecord(const KnownSong& song);
// The record of a player that plays nothing: every text empty.
std::string IdleRecord();
