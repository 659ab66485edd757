// Which source answers the requests, chosen from the options: the song given on the command
// line, a --record file's bytes, MPD or an MPRIS player.
#pragma once

#include "standin/program/options.h"
#include "standin/sources/source.h"

// Reads what the source needs at start (the --record file, the password file) and warns on
// stderr of what it cuts. Throws a StandinFailure with ExitBadUsage for a file it cannot use or a
// source this build lacks, and one with ExitCannotServe when the source cannot start.
Source SourceFromOptions(const StandinOptions& options);
