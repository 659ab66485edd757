/*
 * Reads a template once into a flat list of parts, and writes songs from that list. Reading goes
 * from left to right: each reader adds one part and moves `at` past what it took, and the first
 * fault ends it. Groups stay in the list as start and end marks, and writing jumps over a group
 * when a field in it is empty. Text parts are views into the template, which must therefore
 * outlive the list.
 */
#include "follow/song_template.h"

#include <cinttypes>
#include <cstdio>

#include "follow/shown_text.h"

namespace {

struct NamedField {
    std::string_view name;
    SongField field;
};

constexpr NamedField FieldNames[] = {
    {"state", SongField::State},   {"icon", SongField::Icon},     {"title", SongField::Title},
    {"artist", SongField::Artist}, {"album", SongField::Album},   {"station", SongField::Station},
    {"file", SongField::File},     {"song", SongField::Song},     {"position", SongField::Position},
    {"length", SongField::Length}, {"player", SongField::Player},
};

// The closing characters are here too, so that plain text stops at a stray } or ] and ReadPart can
// refuse it.
constexpr std::string_view Specials = "{}[]\\";

// The state that the readers share. `parts` and `fault` are the caller's own, filled in place, so
// after a fault `parts` may hold the start of a template.
struct Reading {
    std::string_view text;
    std::size_t at = 0; // the byte being read, from 0
    bool inGroup = false;
    std::size_t groupAt = 0;
    SongTemplate& parts;
    TemplateFault& fault;
};

bool Fault(Reading& reading, std::size_t at, const char* what) {
    // `at` counts from 0 here, but a fault tells its place from 1.
    reading.fault.at = at + 1;
    reading.fault.what = what;
    return false;
}

bool AddPart(Reading& reading, TemplatePart part) {
    if (reading.parts.count == reading.parts.parts.size())
        return Fault(reading, reading.at, "too many texts, fields and groups");
    reading.parts.parts[reading.parts.count++] = part;
    return true;
}

bool ReadField(Reading& reading) {
    const std::size_t close = reading.text.find('}', reading.at);
    if (close == std::string_view::npos)
        return Fault(reading, reading.at, "a { that no } closes");
    // For "{title}" at 0, `close` is 6 and the name is the 5 bytes from 1. "{}" gives an empty
    // name, which matches no field.
    const std::string_view name = reading.text.substr(reading.at + 1, close - reading.at - 1);
    for (const NamedField& known : FieldNames) {
        if (known.name == name) {
            reading.at = close + 1;
            return AddPart(reading, {PartKind::Field, known.field, {}});
        }
    }
    // `at` has not moved, so the fault points at the opening brace.
    return Fault(reading, reading.at, "an unknown field (see --help for the fields)");
}

bool ReadEscape(Reading& reading) {
    // The end is checked first: a backslash as the last byte has nothing after it to look at.
    if (reading.at + 1 == reading.text.size() ||
        Specials.find(reading.text[reading.at + 1]) == std::string_view::npos)
        return Fault(reading, reading.at, "a \\ that is not before {, }, [, ] or \\");
    reading.at += 2;
    // The part is the escaped character alone, still a view into the template: for a backslash at
    // 4, `at` is now 6 and the part is byte 5.
    return AddPart(reading, {PartKind::Text, {}, reading.text.substr(reading.at - 1, 1)});
}

bool ReadGroupStart(Reading& reading) {
    if (reading.inGroup)
        return Fault(reading, reading.at, "a [ inside a group");
    reading.inGroup = true;
    // Kept for the fault of a group left open, which is found only at the template's end.
    reading.groupAt = reading.at++;
    return AddPart(reading, {PartKind::GroupStart, {}, {}});
}

bool ReadGroupEnd(Reading& reading) {
    if (!reading.inGroup)
        return Fault(reading, reading.at, "a ] with no [ before it");
    reading.inGroup = false;
    ++reading.at;
    return AddPart(reading, {PartKind::GroupEnd, {}, {}});
}

// ReadPart comes here only on a byte that is not special, so the piece holds at least one byte and
// the reading moves on.
bool ReadText(Reading& reading) {
    std::size_t end = reading.text.find_first_of(Specials, reading.at);
    if (end == std::string_view::npos)
        end = reading.text.size();
    const std::string_view text = reading.text.substr(reading.at, end - reading.at);
    reading.at = end;
    return AddPart(reading, {PartKind::Text, {}, text});
}

bool ReadPart(Reading& reading) {
    switch (reading.text[reading.at]) {
    case '{':
        return ReadField(reading);
    case '}':
        return Fault(reading, reading.at, "a } with no { before it");
    case '[':
        return ReadGroupStart(reading);
    case ']':
        return ReadGroupEnd(reading);
    case '\\':
        return ReadEscape(reading);
    default:
        return ReadText(reading);
    }
}

// The first byte of `text` where it stops being showable, or its size.
std::size_t UnshowableAt(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t size = CharacterBytes(static_cast<unsigned char>(text[at]));
        // A character that the text's end cuts short is unshowable from its first byte. The size
        // test comes first, so that only whole characters are judged.
        if (at + size > text.size() || !IsShowable(text.substr(at, size)))
            return at;
        at += size;
    }
    return at;
}

// ---- writing

// A time as the tool writes it: M:SS below an hour, H:MM:SS from an hour on.
std::string_view ClockText(char (&room)[32], std::int64_t milliseconds) {
    // A negative time counts as 0, and part of a second is dropped: 61999 ms gives 1:01, and
    // 3725000 ms gives 1:02:05.
    const std::int64_t seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
    int size = 0;
    if (seconds < 3600)
        size =
            std::snprintf(room, sizeof room, "%" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
    else
        size = std::snprintf(room, sizeof room, "%" PRId64 ":%02" PRId64 ":%02" PRId64,
                             seconds / 3600, seconds / 60 % 60, seconds % 60);
    // Even the longest 64-bit time has 13 digits of hours, so the text always fits the 32 bytes
    // and `size` is its true length.
    return {room, static_cast<std::size_t>(size)};
}

std::string_view Icon(PlayState state, const StateTexts& icons) {
    switch (state) {
    case PlayState::Playing:
        return icons.playing;
    case PlayState::Paused:
        return icons.paused;
    case PlayState::Stopped:
        return icons.stopped;
    case PlayState::NoSong:
        break;
    }
    return {};
}

// The song's one name, by the record's rules: a title with an artist or a station is written
// after it and ": ".
struct SongName {
    std::string_view before; // the artist or the station, or empty
    std::string_view name;
};

// The order decides: an artist goes before a station when there is a title. Without a title the
// station comes first, then the file's name, and the artist alone is the last resort.
SongName NameOf(const SongFields& song) {
    if (!song.title.empty() && !song.artist.empty())
        return {song.artist, song.title};
    if (!song.title.empty() && !song.station.empty())
        return {song.station, song.title};
    if (!song.title.empty())
        return {{}, song.title};
    if (!song.station.empty())
        return {{}, song.station};
    if (!song.name.empty())
        return {{}, song.name};
    return {{}, song.artist};
}

// The field's text; {song} with an artist or station gives only its name, `before` the rest.
std::string_view FieldText(SongField field, const SongFields& song, const StateTexts& icons,
                           char (&room)[32], std::string_view& before) {
    // Cleared for every field, since only {song} may set it.
    before = {};
    switch (field) {
    case SongField::State:
        return StateName(song.state);
    case SongField::Icon:
        return Icon(song.state, icons);
    case SongField::Title:
        return song.title;
    case SongField::Artist:
        return song.artist;
    case SongField::Album:
        return song.album;
    case SongField::Station:
        return song.station;
    case SongField::File:
        return song.name;
    case SongField::Song: {
        const SongName name = NameOf(song);
        before = name.before;
        return name.name;
    }
    case SongField::Position:
        return ClockText(room, song.positionMs);
    case SongField::Length:
        // Only a negative length is empty, which drops a group such as "[/{length}]". A length of
        // 0 is still written, as 0:00.
        return song.lengthMs < 0 ? std::string_view{} : ClockText(room, song.lengthMs);
    case SongField::Player:
        return song.player;
    }
    return {};
}

bool FieldIsEmpty(SongField field, const SongFields& song, const StateTexts& icons) {
    char room[32];
    std::string_view before;
    // `before` need not be looked at: NameOf sets it only beside a title that is not empty.
    return FieldText(field, song, icons, room, before).empty();
}

void AppendField(TextBuffer& out, SongField field, const SongFields& song,
                 const StateTexts& icons) {
    char room[32];
    std::string_view before;
    // For a time the text points into `room`, so it must be appended before this method returns.
    const std::string_view text = FieldText(field, song, icons, room, before);
    if (!before.empty()) {
        AppendShown(out, before);
        AppendWhole(out, ": ");
    }
    AppendShown(out, text);
}

// The part after the group that starts at `start` if a field in it is empty, else `start`.
std::size_t SkipEmptyGroup(const SongTemplate& parts, std::size_t start, const SongFields& song,
                           const StateTexts& icons) {
    bool empty = false;
    std::size_t at = start + 1;
    for (; at < parts.count && parts.parts[at].kind != PartKind::GroupEnd; ++at) {
        const TemplatePart& part = parts.parts[at];
        if (part.kind == PartKind::Field && FieldIsEmpty(part.field, song, icons))
            empty = true;
    }
    // `at` is the group's end mark, which the loop in AppendSongText then steps over. With a
    // group's marks at 0 and 3 and an empty field at 1, this gives 3 and writing goes on at 4.
    // Giving `start` instead lets the loop write the parts inside.
    return empty ? at : start;
}

} // namespace

bool ReadSongTemplate(std::string_view text, SongTemplate& parts, TemplateFault& fault) {
    // Emptied before any check, so that a template refused for its length or its bytes leaves no
    // parts of an earlier one.
    parts.count = 0;
    if (text.size() > MostTemplateBytes) {
        static_assert(MostTemplateBytes == 1024, "the fault names the bound");
        fault = {MostTemplateBytes + 1, "longer than 1024 bytes"};
        return false;
    }
    Reading reading{text, 0, false, 0, parts, fault};
    // The whole text is checked before it is split, which is why AppendSongText can write text
    // parts as they are.
    const std::size_t unshowable = UnshowableAt(text);
    if (unshowable < text.size())
        return Fault(reading, unshowable, "a control character or a byte that is not UTF-8");
    while (reading.at < text.size()) {
        if (!ReadPart(reading))
            return false;
    }
    // With this check and the refusal of nested groups, each start mark in a template that was
    // read has its own end mark, as SkipEmptyGroup expects.
    if (reading.inGroup)
        return Fault(reading, reading.groupAt, "a [ that no ] closes");
    return true;
}

void AppendSongText(TextBuffer& out, const SongTemplate& parts, const SongFields& song,
                    const StateTexts& icons) {
    for (std::size_t at = 0; at < parts.count; ++at) {
        const TemplatePart& part = parts.parts[at];
        switch (part.kind) {
        case PartKind::Text:
            AppendWhole(out, part.text);
            break;
        case PartKind::Field:
            AppendField(out, part.field, song, icons);
            break;
        case PartKind::GroupStart:
            at = SkipEmptyGroup(parts, at, song, icons);
            break;
        // Reached after a group that was written; the mark itself writes nothing.
        case PartKind::GroupEnd:
            break;
        }
    }
}

std::string_view StateName(PlayState state) {
    switch (state) {
    case PlayState::Playing:
        return "playing";
    case PlayState::Paused:
        return "paused";
    case PlayState::Stopped:
        return "stopped";
    case PlayState::NoSong:
        break;
    }
    return "idle";
}
