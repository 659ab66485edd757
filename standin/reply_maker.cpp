/*
 * Keeps a failing source from stopping the caller: an exception ends as a stderr line and an
 * all-zero record.
 */
#include "standin/reply_maker.h"

#include <exception>

#include "player_wire.h"
#include "standin/messages.h"

std::string IdleRecord() {
    return std::string(PlayerRecordSize, '\0');
}

std::string ReplyOrIdle(const ReplyMaker& makeReply) {
    try {
        return makeReply();
    } catch (const std::exception& failure) {
        SayOnStderr(failure.what());
    } catch (...) {
        // What is thrown here carries no readable message.
        SayOnStderr("the source failed");
    }
    return IdleRecord();
}
