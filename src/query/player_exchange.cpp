/*
 * Carries one exchange with the player through shared globals: opening sets pipeHandle, the
 * request goes out on it, the reply lands in statusBuffer, and RecordText then takes single texts
 * from there.
 */
#include "query/player_exchange.h"

HFILE pipeHandle;
ULONG ioCount;
PlayerStatus statusBuffer;

APIRET OpenPlayerPipe() {
    return DosOpen(PlayerPipePath, &pipeHandle, &ioCount, 0, 0,
                   OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                   OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr);
}

void SendRawInfoRequest(const ShortText& request) {
    DosWrite(pipeHandle, TextStart(request), static_cast<ULONG>(TextLength(request)), &ioCount);
}

void ReadPlayerStatus() {
    DosRead(pipeHandle, &statusBuffer, sizeof statusBuffer, &ioCount);
}

void ClosePlayerPipe() {
    DosClose(pipeHandle);
}

ShortText RecordText(size_t offset) {
    const auto* record = reinterpret_cast<const unsigned char*>(&statusBuffer);
    // At offset 656 the scan may cover 666 - 656 = 10 bytes.
    return FromNulText(record + offset, sizeof statusBuffer - offset);
}
