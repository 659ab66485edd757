#include "standin/sources/fixed_reply_source.h"

#include "base/small_file.h"
#include "standin/limits.h"

std::string ReadFixedReply(const std::string& file) {
    return ReadSmallFile("--record", file, MostFixedReplyBytes).bytes;
}

Source SourceOfFixedReply(std::string bytes) {
    Source source;
    source.replyNow = [bytes = std::move(bytes)](SteadyTime, Asker) { return bytes; };
    return source;
}
