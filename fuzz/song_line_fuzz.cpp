// Any template and any song, in every form of the line: a song of any bytes in every text and any
// times, any bytes read as a song message, or the stand-in's message of any song it may know
// (which must read back). A template that reads makes one line, valid UTF-8, with no control
// character, and for the bars' objects valid JSON (read back by nlohmann-json, which also holds
// its strings to UTF-8).
#include <fuzzer/FuzzedDataProvider.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "follow/song_line.h"
#include "follow/song_message.h"
#include "standin/record/song_message.h"

namespace {

char lineRoom[MostLineBytes];

[[noreturn]] void Violation(const char* what, std::string_view line) {
    std::fprintf(stderr, "song line: %s: [%.*s]\n", what, static_cast<int>(line.size()),
                 line.data());
    std::abort();
}

// A text with no control character is valid UTF-8 when, quoted as a JSON string, it reads.
bool IsValidUtf8WithoutControls(std::string_view text) {
    std::string quoted = "\"";
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        if (character == '"' || character == '\\')
            quoted += '\\';
        quoted += character;
    }
    quoted += '"';
    return nlohmann::json::accept(quoted);
}

// The song as the stand-in knows one, through its message; the message must read.
SongFields TakeToldSong(FuzzedDataProvider& data, std::string& message) {
    KnownSong known;
    for (std::string* text :
         {&known.path, &known.title, &known.artist, &known.streamName, &known.album, &known.player})
        *text = data.ConsumeRandomLengthString(2 * MostShownTextBytes);
    known.pathKind = static_cast<PathKind>(data.ConsumeIntegralInRange<int>(0, 2));
    known.state = static_cast<PlayState>(data.ConsumeIntegralInRange<int>(0, 3));
    known.positionMs = data.ConsumeIntegral<std::int64_t>();
    known.lengthMs = data.ConsumeIntegral<std::int64_t>();
    known.rateThousandths = data.ConsumeIntegral<std::uint32_t>();
    message = MakeSongMessage(known);
    SongFields song;
    if (!ReadSongMessage(message, song))
        Violation("the stand-in's message does not read", message);
    return song;
}

SongFields TakeSong(FuzzedDataProvider& data, std::string (&texts)[7]) {
    for (std::string& text : texts)
        text = data.ConsumeRandomLengthString(MostShownTextBytes + 64);
    SongFields song;
    song.state = static_cast<PlayState>(data.ConsumeIntegralInRange<int>(0, 3));
    song.title = texts[0];
    song.artist = texts[1];
    song.album = texts[2];
    song.station = texts[3];
    song.name = texts[4];
    song.location = texts[5];
    song.player = texts[6];
    song.positionMs = data.ConsumeIntegral<std::int64_t>();
    song.lengthMs = data.ConsumeIntegral<std::int64_t>();
    return song;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    SongLineForm form;
    form.shape = static_cast<LineShape>(data.ConsumeIntegralInRange<int>(0, 2));
    form.escape = static_cast<Escape>(
        data.ConsumeIntegralInRange<int>(0, form.shape == LineShape::Text ? 2 : 1));
    form.width = data.ConsumeIntegralInRange<std::size_t>(0, MostWidthColumns);
    form.scroll = data.ConsumeBool();
    form.icons = {"▶", "⏸", "⏹"};
    form.idleText = "i'm not playing anything..";
    form.pausedColor = "#888888";
    const std::size_t step = data.ConsumeIntegral<std::size_t>();
    const std::string format = data.ConsumeRandomLengthString(MostTemplateBytes + 16);
    static SongTemplate parts;
    TemplateFault fault;
    const bool read = ReadSongTemplate(format, parts, fault);
    if (!read && fault.at == 0)
        Violation("a fault with no place", format);
    form.format = read && data.ConsumeBool() ? &parts : nullptr;
    std::string texts[7];
    std::string message;
    SongFields song;
    switch (data.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        song = TakeSong(data, texts);
        break;
    case 1:
        message = data.ConsumeRemainingBytesAsString();
        ReadSongMessage(message, song);
        break;
    default:
        song = TakeToldSong(data, message);
        break;
    }

    TextBuffer out = BufferOver(lineRoom);
    AppendSongLine(out, form, song, step);
    const std::string_view line = TextOf(out);
    if (out.cut)
        Violation("a line that outgrew its buffer", line);
    if (!IsValidUtf8WithoutControls(line))
        Violation("not valid UTF-8 on one line", line);
    if (form.shape != LineShape::Text && !nlohmann::json::accept(line))
        Violation("not valid JSON", line);
    return 0;
}
