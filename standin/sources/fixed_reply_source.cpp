#include "standin/sources/fixed_reply_source.h"

#include <memory>

#include "base/small_file.h"
#include "standin/limits.h"

std::string ReadFixedReply(const std::string& file) {
    return ReadSmallFile("--record", file, MostFixedReplyBytes).bytes;
}

Source SourceOfFixedReply(std::string bytes) {
    Source source;
    source.replyNow = [bytes = std::make_shared<const std::string>(std::move(bytes))](
                          SteadyTime, Asker) { return std::string_view(*bytes); };
    return source;
}
