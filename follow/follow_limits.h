// The follower's bounds, each with its reason.
#pragma once

#include <chrono>
#include <cstddef>

// A player that took the follow request and sends nothing is shown idle after this, as the tool
// shows it when its read bound passes (PipeReadBoundMs): the line is the tool's at that moment.
inline constexpr std::chrono::milliseconds FirstRecordBound{2000};

// A socket made anew is bound a moment before it listens: a refused connection right after is
// tried again, first after FirstRetryPause, each pause twice the one before, until a pause would
// pass MostRefusedRetryPause. Past that it is a dead player's socket, left until it changes.
inline constexpr std::chrono::milliseconds FirstRetryPause{10};
inline constexpr std::chrono::milliseconds MostRefusedRetryPause{1000};

// A player that hangs up before any record (it holds all the followers it may), or whose queue is
// full, is asked again after a pause that doubles up to this, so it is never pressed.
inline constexpr std::chrono::milliseconds MostBusyRetryPause{30000};

// A player that hangs up sooner than this after it was reached turns followers away (it holds all
// it may, or answers once and hangs up): it is asked again after the pauses above, never at once,
// so that such a player cannot keep the follower busy. One that served longer has stopped, and a
// player serving again is looked for at once.
inline constexpr std::chrono::milliseconds ShortestServing{1000};

// ---- the song's own line (--format and the bars' forms)

// A template longer than this is refused: a bar's module line is a few dozen characters of its
// own around the fields, and a template is parsed into the fixed room below.
inline constexpr std::size_t MostTemplateBytes = 1024;
// The parts a template is read into (texts, fields, groups' bounds): a template of
// MostTemplateBytes made of nothing but one-letter texts between fields has no more than this
// many that a person would write; more is refused.
inline constexpr std::size_t MostTemplateParts = 128;
// A shown text (the format's, the short text, the tooltip) is at most this many bytes, the rest
// cut between characters: wider than any bar's module, and room for a tooltip of a song whose
// every tag arrives whole. The line's buffers are fixed from it, so that no line allocates.
inline constexpr std::size_t MostShownTextBytes = 4096;
// --width at most: wider than any screen's columns.
inline constexpr std::size_t MostWidthColumns = 1000;
