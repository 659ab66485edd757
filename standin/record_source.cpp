/*
 * Wraps fixed bytes as a source that watches nothing and never asks to be woken, so it acts only
 * when a reply is wanted.
 */
#include "standin/record_source.h"

#include "standin/limits.h"
#include "standin/small_file.h"

std::string ReadRecordFile(const std::string& file) {
    return ReadSmallFile("--record", file, MostFixedReplyBytes).bytes;
}

Source SourceOfRecord(std::string bytes) {
    Source source;
    source.watches = [] { return std::vector<SourceWatch>{}; };
    source.nextWake = [] { return std::optional<SteadyTime>{}; };
    source.onWake = [](SteadyTime) {};
    // The closure owns the bytes and returns a copy each time.
    source.replyNow = [bytes = std::move(bytes)](SteadyTime) { return bytes; };
    return source;
}
