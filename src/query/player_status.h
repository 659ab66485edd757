// The status record as the tool reads it, and the request as the text the tool sends.
#pragma once

#include <stddef.h>

#include "player_wire.h"
#include "text/short_text.h"

// The player's status record, exactly as it arrives: NUL-terminated texts at fixed offsets. A text
// that fills its field runs on into the next ones, up to the record's end.
struct PlayerStatus {
    char filePath[FilePathRoom];
    char firstTag[FirstTagRoom];
    char secondTag[SecondTagRoom];
    char lengthText[LengthTextRoom];
    char positionText[PositionTextRoom];
};
static_assert(sizeof(PlayerStatus) == PlayerRecordSize);
static_assert(offsetof(PlayerStatus, filePath) == FilePathAt);
static_assert(offsetof(PlayerStatus, firstTag) == FirstTagAt);
static_assert(offsetof(PlayerStatus, secondTag) == SecondTagAt);
static_assert(offsetof(PlayerStatus, lengthText) == LengthTextAt);
static_assert(offsetof(PlayerStatus, positionText) == PositionTextAt);

inline constexpr ShortText RawInfoRequest = Literal(RawInfoRequestBytes);
