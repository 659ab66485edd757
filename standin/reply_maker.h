// The one seam between the serving loop and the sources: a source builds the reply bytes for one
// request, at the moment it is asked. It may take its time (MPD's may take up to a second); the
// loop runs such a source apart from the clients and bounds how long a client waits for it.
#pragma once

#include <functional>
#include <string>

using ReplyMaker = std::function<std::string()>;

// The record of a player that plays nothing: every text empty.
std::string IdleRecord();
// The source's reply; a source that fails outright is answered as one that plays nothing, with
// the failure said on stderr.
std::string ReplyOrIdle(const ReplyMaker& makeReply);
