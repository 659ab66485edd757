// The fixed reply as the source: the --record file's bytes, sent exactly as they are, in place of
// a status record, for every request.
#pragma once

#include <string>

#include "standin/sources/source.h"

// The --record file's bytes; throws a StandinFailure with ExitBadUsage when it cannot be read, is
// not a regular file or holds more than MostFixedReplyBytes.
std::string ReadFixedReply(const std::string& file);
// The bytes as the loop holds them: nothing to poll or wake for, the same reply for every request;
// the followers of the song are told the song that the bytes hold as a record (none for bytes of
// another size), playing, by StandinPlayerName.
Source SourceOfFixedReply(std::string bytes);
