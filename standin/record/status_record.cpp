#include "standin/record/status_record.h"

#include <cstring>

#include "player_wire.h"
#include "query/line_texts.h"
#include "standin/record/song_text.h"

namespace {

// The tool's line: the opening text, the name or the two tags, the closing text and the time
// text, cut by the tool at LineRoom bytes.
constexpr std::string_view Opening = OpeningText;
constexpr std::string_view Closing = ClosingText;
constexpr std::string_view NoLength = NoLengthText;
// The tool takes the path's name after the last backslash within the path's first 255 bytes.
constexpr std::size_t PathSeen = 255;

// One text for one field: cleaned, cut to `room` at a character boundary, the cut told.
std::string Fitted(std::string_view text, std::size_t room, const char* what, const char* where,
                   std::vector<std::string>& cuts) {
    const std::string clean = CleanText(text);
    const std::string_view kept = CutAtCharacter(clean, room);
    if (kept.size() < clean.size())
        cuts.push_back(std::string("the ") + what + " has " + std::to_string(clean.size()) +
                       " bytes; only the first " + std::to_string(kept.size()) + " bytes " + where);
    return std::string(kept);
}

std::string TimeText(const std::string& length, const std::string& position) {
    if (length == NoLength)
        return TimeOpeningText + position + TimeClosingText;
    return TimeOpeningText + position + TimeSeparatorText + length + TimeClosingText;
}

// The path with every separator as a backslash, the name's own backslashes as look-alikes, and
// separators at its end dropped.
std::string RecordPath(std::string_view path, PathKind kind) {
    if (kind == PathKind::StreamUrl)
        return WithoutBackslashes(path);
    std::string out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end =
            kind == PathKind::AnySlash ? path.find_first_of("/\\", start) : path.find('/', start);
        const std::string_view part = path.substr(start, end - start);
        out += WithoutBackslashes(part);
        if (end == std::string_view::npos)
            break;
        out += '\\';
        start = end + 1;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

struct Naming {
    std::string_view text; // the name, or the whole path when `isPath`
    const char* what;      // for the cut warning
    bool isPath;
};

Naming NameOf(const KnownSong& song) {
    if (!song.title.empty())
        return {song.title, "title", false};
    if (!song.streamName.empty())
        return {song.streamName, "station name", false};
    if (!song.path.empty() && song.pathKind == PathKind::StreamUrl)
        return {song.path, "stream address", false};
    if (!song.path.empty())
        return {song.path, "file name", true};
    return {song.artist, "artist", false};
}

// The path field for the file-name form: a path whose last backslash and name lie within what the
// tool looks at, the name cut to `room`.
std::string NamingPath(const Naming& naming, PathKind kind, std::size_t room,
                       std::vector<std::string>& cuts) {
    const std::string clean = CleanText(naming.text);
    if (!naming.isPath)
        return Fitted(WithoutBackslashes(clean), room, naming.what, "fit the line", cuts);
    const std::string path = RecordPath(clean, kind);
    const std::size_t last = path.rfind('\\');
    const std::string_view whole = path;
    const std::string name = Fitted(last == std::string::npos ? whole : whole.substr(last + 1),
                                    room, naming.what, "fit the line", cuts);
    if (last == std::string::npos)
        return name;
    const std::string_view folder =
        CutAtCharacter(whole.substr(0, last), PathSeen - 1 - name.size());
    return std::string(folder) + '\\' + name;
}

void PutText(std::string& record, std::size_t at, const std::string& text) {
    std::memcpy(record.data() + at, text.data(), text.size());
}

} // namespace

StatusRecord MakeStatusRecord(const KnownSong& song) {
    StatusRecord made;
    made.bytes.assign(PlayerRecordSize, '\0');
    const std::string length =
        Fitted(song.lengthText, LengthTextRoom - 1, "length", "are sent", made.cuts);
    const std::string position =
        Fitted(song.positionText, PositionTextRoom - 1, "position", "are sent", made.cuts);
    // Only a stream has a station name.
    const std::string_view second = song.artist.empty() ? song.streamName : song.artist;
    const bool tagForm = !song.title.empty() && !second.empty();
    std::vector<std::string> tagCuts;
    const std::string title = Fitted(song.title, FirstTagRoom - 1, "title", "are sent", tagCuts);
    const std::string artist =
        Fitted(second, SecondTagRoom - 1, song.artist.empty() ? "station name" : "artist",
               "are sent", tagCuts);
    std::string path;
    if (tagForm) {
        made.cuts.insert(made.cuts.end(), tagCuts.begin(), tagCuts.end());
        std::vector<std::string> unseen; // the path is not shown in this form
        path = Fitted(RecordPath(song.path, song.pathKind), FilePathRoom - 1, "path", "are sent",
                      unseen);
    } else {
        const std::size_t room =
            LineRoom - Opening.size() - Closing.size() - TimeText(length, position).size();
        path = NamingPath(NameOf(song), song.pathKind, room, made.cuts);
        // A path of separators alone names nothing: the artist, when known, names the song.
        if (path.empty() && !song.artist.empty())
            path = NamingPath({song.artist, "artist", false}, song.pathKind, room, made.cuts);
    }
    PutText(made.bytes, FilePathAt, path);
    PutText(made.bytes, FirstTagAt, title);
    PutText(made.bytes, SecondTagAt, tagForm ? artist : std::string());
    PutText(made.bytes, LengthTextAt, length);
    PutText(made.bytes, PositionTextAt, position);
    return made;
}

std::string IdleRecord() {
    return std::string(PlayerRecordSize, '\0');
}
