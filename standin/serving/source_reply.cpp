#include "standin/serving/source_reply.h"

#include <exception>

#include "base/stderr_lines.h"
#include "standin/record/status_record.h"

std::string ReplyNowOrIdle(const Source& source, SteadyTime now, Asker asker) {
    try {
        return source.replyNow(now, asker);
    } catch (const std::exception& failure) {
        SayOnStderr(failure.what());
    } catch (...) {
        SayOnStderr("the source failed");
    }
    return IdleRecord();
}
