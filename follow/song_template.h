// The --format template and the text it makes of a song.
//
// A template is text with fields and groups:
//   {name}    the field's text; the names are state icon title artist album station file song
//             position length player
//   [ ... ]   a group: its text and fields are written only when every field in it has a text
//             (a group holding no field is always written); groups do not nest
//   \{ \} \[ \] \\   the character itself
// Any other character is itself. A template is valid UTF-8 with no control characters.
// Example: "{icon} [{artist} - ]{title}[ ({album})]" writes "▶ Queen - Bohemian Rhapsody" for a
// song without an album, and "▶ Bohemian Rhapsody" for one with no artist either.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "follow/follow_limits.h"
#include "follow/song_fields.h"
#include "follow/text_buffer.h"

enum class SongField : std::uint8_t {
    State, // playing, paused or stopped
    Icon,  // the state's own text (StateTexts)
    Title,
    Artist,
    Album,
    Station,
    File,     // the file's name
    Song,     // what the tool shows as the song, uncut: "Artist: Title", the title, the
              // station or the file's name
    Position, // as the tool writes times: M:SS, H:MM:SS from an hour
    Length,   // the same; empty when the player knows no length
    Player,
};

enum class PartKind : std::uint8_t { Text, Field, GroupStart, GroupEnd };

struct TemplatePart {
    PartKind kind = PartKind::Text;
    SongField field = SongField::State;
    std::string_view text; // for Text: into the template given
};

struct SongTemplate {
    std::array<TemplatePart, MostTemplateParts> parts{};
    std::size_t count = 0;
};

// Where and why a template cannot be read: `at` counts bytes from 1.
struct TemplateFault {
    std::size_t at = 0;
    const char* what = "";
};

// The texts that {icon} writes for each state.
struct StateTexts {
    std::string_view playing;
    std::string_view paused;
    std::string_view stopped;
};

// Reads `text` into `parts` (which then points into it); on a fault gives false and says where.
bool ReadSongTemplate(std::string_view text, SongTemplate& parts, TemplateFault& fault);
// Appends what the template makes of `song`, fit to be shown (see AppendShown).
void AppendSongText(TextBuffer& out, const SongTemplate& parts, const SongFields& song,
                    const StateTexts& icons);
// The state's name as {state} writes it, for a song; "idle" for none.
std::string_view StateName(PlayState state);
