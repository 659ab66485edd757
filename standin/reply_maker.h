// A source asked at the moment of a request, that builds the reply bytes for it and may take its
// time (MPD's may take up to a second): MPD and MPRIS, run on the worker's thread (see
// worker_source.h) until they follow their players. And the idle record, which every source uses.
#pragma once

#include <functional>
#include <string>

using ReplyMaker = std::function<std::string()>;

// The record of a player that plays nothing: every text empty.
std::string IdleRecord();
// The source's reply; a source that fails outright is answered as one that plays nothing, with
// the failure said on stderr.
std::string ReplyOrIdle(const ReplyMaker& makeReply);
