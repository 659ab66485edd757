// A file's bytes as the source (--record): sent exactly as they are, in place of a record, for
// every request.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t MostFixedReplyBytes = 65536;

// The --record file's bytes; throws a StandinFailure with ExitBadUsage when it cannot be read, is
// not a regular file or holds more than MostFixedReplyBytes.
std::string ReadRecordFile(const std::string& file);
