#include "follow/song_line.h"

#include "follow/bar_json.h"
#include "follow/display_width.h"
#include "follow/shown_text.h"

namespace {

// A template of our own, read once: it holds no fault.
const SongTemplate& ReadOnce(SongTemplate& parts, bool& read, std::string_view text) {
    if (!read) {
        TemplateFault fault;
        ReadSongTemplate(text, parts, fault);
        read = true;
    }
    return parts;
}

const SongTemplate& FormatOf(const SongLineForm& form) {
    static SongTemplate parts;
    static bool read = false;
    return form.format ? *form.format : ReadOnce(parts, read, DefaultFormatText);
}

// The tooltip: title, artist, album and station each on a line where given, then the player,
// the state and the times. The template reader refuses control characters, as in a user's
// template; the tooltip's line breaks take the place of its "|" texts once read.
const SongTemplate& TooltipTemplate() {
    static SongTemplate parts;
    static bool read = false;
    if (!read) {
        ReadOnce(parts, read,
                 "[{title}|][{artist}|][{album}|][{station}|][{player} ]{state} "
                 "{position}[/{length}]");
        for (std::size_t at = 0; at < parts.count; ++at) {
            if (parts.parts[at].text == "|")
                parts.parts[at].text = "\n";
        }
    }
    return parts;
}

int PercentagePlayed(const SongFields& song) {
    if (song.state == PlayState::NoSong || song.lengthMs <= 0 || song.positionMs <= 0)
        return 0;
    if (song.positionMs >= song.lengthMs)
        return 100;
    // In floating point: a player's times may be as long as 64 bits hold, and 100 times more.
    return static_cast<int>(static_cast<double>(song.positionMs) * 100 /
                            static_cast<double>(song.lengthMs));
}

std::string_view ColorOf(const SongLineForm& form, PlayState state) {
    switch (state) {
    case PlayState::Playing:
        return form.playingColor;
    case PlayState::Paused:
        return form.pausedColor;
    case PlayState::Stopped:
        return form.stoppedColor;
    case PlayState::NoSong:
        break;
    }
    return {};
}

// The text in its width: cut, or scrolled while playing (at rest at its start otherwise).
void AppendInWidth(TextBuffer& out, const SongLineForm& form, const SongFields& song,
                   std::string_view shown, std::size_t step) {
    if (form.width == 0)
        AppendWhole(out, shown);
    else if (form.scroll)
        AppendScrollWindow(out, shown, form.width, song.state == PlayState::Playing ? step : 0);
    else
        AppendCutToWidth(out, shown, form.width);
}

// The song's name alone, as i3bar shows it when room is short.
void AppendShortText(TextBuffer& out, const SongLineForm& form, const SongFields& song) {
    static SongTemplate parts;
    static bool read = false;
    ReadOnce(parts, read, "{song}");
    char room[MostShownTextBytes];
    TextBuffer name = BufferOver(room);
    if (song.state == PlayState::NoSong)
        AppendShown(name, form.idleText);
    else
        AppendSongText(name, parts, song, form.icons);
    AppendInWidth(out, form, song, TextOf(name), 0);
}

} // namespace

void AppendSongOrIdle(TextBuffer& out, const SongLineForm& form, const SongFields& song) {
    if (song.state == PlayState::NoSong)
        AppendShown(out, form.idleText);
    else
        AppendSongText(out, FormatOf(form), song, form.icons);
}

void AppendSongLine(TextBuffer& out, const SongLineForm& form, const SongFields& song,
                    std::size_t step) {
    static char shownRoom[MostShownTextBytes];
    static char widthRoom[MostShownTextBytes];
    TextBuffer shown = BufferOver(shownRoom);
    AppendSongOrIdle(shown, form, song);
    TextBuffer inWidth = BufferOver(widthRoom);
    AppendInWidth(inWidth, form, song, TextOf(shown), step);
    if (form.shape == LineShape::Text) {
        AppendEscaped(out, TextOf(inWidth), form.escape);
        return;
    }
    static char shortRoom[MostShownTextBytes];
    static char tooltipRoom[MostShownTextBytes];
    TextBuffer shortText = BufferOver(shortRoom);
    AppendShortText(shortText, form, song);
    TextBuffer tooltip = BufferOver(tooltipRoom);
    if (song.state != PlayState::NoSong)
        AppendSongText(tooltip, TooltipTemplate(), song, form.icons);
    const BarTexts texts{TextOf(inWidth), TextOf(shortText), TextOf(tooltip), StateName(song.state),
                         PercentagePlayed(song)};
    if (form.shape == LineShape::Waybar)
        AppendWaybarObject(out, texts, form.escape);
    else
        AppendI3blocksObject(out, texts, form.escape, ColorOf(form, song.state));
}

bool LineScrolls(const SongLineForm& form, const SongFields& song) {
    if (!form.scroll || form.width == 0 || song.state != PlayState::Playing)
        return false;
    static char room[MostShownTextBytes];
    TextBuffer shown = BufferOver(room);
    AppendSongOrIdle(shown, form, song);
    return DisplayWidth(TextOf(shown)) > form.width;
}
