#include "standin/sources/fixed_reply_source.h"

#include "standin/base/small_file.h"
#include "standin/limits.h"

std::string ReadFixedReply(const std::string& file) {
    return ReadSmallFile("--record", file, MostFixedReplyBytes).bytes;
}

Source SourceOfFixedReply(std::string bytes) {
    Source source;
    source.watches = [] { return std::vector<Watch>{}; };
    source.nextWake = [] { return std::optional<SteadyTime>{}; };
    source.onWake = [](SteadyTime) {};
    source.replyNow = [bytes = std::move(bytes)](SteadyTime) { return bytes; };
    return source;
}
