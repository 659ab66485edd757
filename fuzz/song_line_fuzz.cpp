// Any template and any song the player may send (any bytes in every text, any times), in every
// form of the line: a template that reads makes one line, valid UTF-8, with no control character,
// and for the bars' objects valid JSON (read back by nlohmann-json, which also holds its strings
// to UTF-8).
#include <fuzzer/FuzzedDataProvider.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "follow/song_line.h"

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

SongFields TakeSong(FuzzedDataProvider& data, std::string (&texts)[7]) {
    for (std::string& text : texts)
        text = data.ConsumeRandomLengthString(MostShownTextBytes + 64);
    SongFields song;
    song.state = static_cast<SongState>(data.ConsumeIntegralInRange<int>(0, 3));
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
    const SongFields song = TakeSong(data, texts);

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
