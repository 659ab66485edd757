// The follower's line from a song message, in the form the bar reads: the format's text, cut to
// a width or scrolled in it, escaped, alone or in a bar's JSON object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "follow/bar_escape.h"
#include "follow/follow_limits.h"
#include "follow/song_fields.h"
#include "follow/song_template.h"
#include "follow/text_buffer.h"

enum class LineShape : std::uint8_t {
    Text,     // the text alone
    Waybar,   // waybar's JSON object (AppendWaybarObject)
    I3blocks, // i3blocks' JSON object (AppendI3blocksObject)
};

struct SongLineForm {
    const SongTemplate* format = nullptr; // the song's text; null: DefaultFormatText
    StateTexts icons{};
    std::string_view idleText; // the text when no song plays
    Escape escape = Escape::None;
    LineShape shape = LineShape::Text;
    std::size_t width = 0;           // columns; 0: as wide as the text
    bool scroll = false;             // with a width: a wider text scrolls through it
    std::string_view playingColor{}; // i3blocks' color in each state, or empty
    std::string_view pausedColor{};
    std::string_view stoppedColor{};
};

// The tool's own line, uncut, as a template: what a bar shows without --format.
inline constexpr std::string_view DefaultFormatText =
    "-\\[ playing \"{song}\" ({position}[/{length}])";

// The longest line: every text of an object escaped at most six bytes a byte (&quot;), and its
// keys.
inline constexpr std::size_t MostLineBytes = 3 * 6 * MostShownTextBytes + 512;

// The song's text, before any width (what scrolls), fit to be shown; the idle text when no song
// plays.
void AppendSongOrIdle(TextBuffer& out, const SongLineForm& form, const SongFields& song);
// The whole line for `song` at scroll step `step`, with no LF.
void AppendSongLine(TextBuffer& out, const SongLineForm& form, const SongFields& song,
                    std::size_t step);
// True when the line moves by the step alone: a playing song's text wider than a scrolled width.
bool LineScrolls(const SongLineForm& form, const SongFields& song);
