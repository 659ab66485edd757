// A song's record kept for the replies while the song stands: the record changes with the
// position only in the position's text and in the room its width leaves the name, so one record
// is made for each width the position's text takes, and a reply is that record with the text put
// in, in a buffer kept from one reply to the next. Once the width's record is made, a reply
// allocates nothing.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "player_wire.h"
#include "standin/record/status_record.h"

struct KeptRecord {
    KnownSong song; // its position text aside
    std::array<std::string, PositionTextRoom>
        byWidth;       // by the position text's width; empty: not made
    std::string reply; // the last reply, until the next
};

// Keeps `song` in place of the one before, whose records are dropped unless it is the same song
// (its position aside).
void KeepSong(KeptRecord& kept, KnownSong song);
// Makes the records of every width at once, so that no reply allocates from then on.
void MakeEveryWidth(KeptRecord& kept);
// The record MakeStatusRecord makes of the kept song with `positionText`, kept until the next.
std::string_view KeptRecordAt(KeptRecord& kept, std::string_view positionText);
