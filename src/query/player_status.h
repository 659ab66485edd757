// The wire between the tool and the player: the pipe, the request and the status record.
#pragma once

#include <cstddef>

#include "text/short_text.h"

// The player's status record, exactly as it arrives: NUL-terminated texts at fixed offsets. A text
// that fills its field runs on into the next ones, up to the record's end.
struct PlayerStatus {
    char filePath[512];  // parts separated by backslashes
    char firstTag[32];   // the title
    char secondTag[102]; // the artist
    char lengthText[10]; // "M:SS"; "0:00" when the player knows no length
    char positionText[10];
};
static_assert(sizeof(PlayerStatus) == 666);
static_assert(offsetof(PlayerStatus, firstTag) == 512);
static_assert(offsetof(PlayerStatus, secondTag) == 544);
static_assert(offsetof(PlayerStatus, lengthText) == 646);
static_assert(offsetof(PlayerStatus, positionText) == 656);

inline constexpr char PlayerPipePath[] = "/pipe/wavo";
// "*rawinfo", then LF and CR, in that order.
inline constexpr ShortText RawInfoRequest = Literal("*rawinfo\n\r");
