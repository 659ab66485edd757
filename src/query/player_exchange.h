// What passes between the tool and the player over the player's control pipe.
#pragma once

#include <stddef.h>

#include "platform/os2.h"
#include "query/player_status.h"
#include "text/short_text.h"

extern HFILE pipeHandle;
extern ULONG ioCount;
extern PlayerStatus statusBuffer;

APIRET OpenPlayerPipe();
void SendRawInfoRequest(const ShortText& request);
void ReadPlayerStatus();
void ClosePlayerPipe();

// The text of the field at `offset`: up to its NUL or the record's end, at most 255 characters.
ShortText RecordText(size_t offset);
