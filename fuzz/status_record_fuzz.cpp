// Any song a source may know (path, tags, station, times, path kind), through the stand-in's
// rules into a record, and through the tool's own code from that record to its line. For texts
// that are valid UTF-8 the line must be valid UTF-8, one line without control characters (C0, C1 or
// the separators), at most 255 bytes, and whole: never cut by the tool, so it ends with the time
// text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "query/player_exchange.h"
#include "query/query_driver.h"
#include "standin/record/clock_text.h"
#include "standin/record/status_record.h"
#include "tests/support/text_values.h"
#include "text/text_chain.h"

namespace {

constexpr std::size_t MostTextBytes = 600;

[[noreturn]] void Violation(const char* what, const std::string& line) {
    std::fprintf(stderr, "status record: %s: [%s]\n", what, line.c_str());
    std::abort();
}

std::size_t SequenceLength(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t next = 2; next < length; ++next)
        if ((static_cast<unsigned char>(text[at + next]) & 0xC0) != 0x80)
            return 0;
    return length;
}

bool IsValidUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// The fuzzer's bytes as valid UTF-8: each byte that starts no well-formed character becomes '?'.
std::string AsUtf8(std::string text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        if (length == 0) {
            text[at] = '?';
            ++at;
        } else {
            at += length;
        }
    }
    return text;
}

std::string Text(FuzzedDataProvider& data) {
    return AsUtf8(data.ConsumeRandomLengthString(MostTextBytes));
}

// A clock text as the sources make them, or any text.
std::string TimeOf(FuzzedDataProvider& data) {
    if (data.ConsumeBool())
        return ClockText(data.ConsumeIntegral<std::int64_t>() / 1000);
    return Text(data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    KnownSong song;
    song.pathKind =
        data.PickValueInArray({PathKind::AnySlash, PathKind::LinuxPath, PathKind::StreamUrl});
    song.path = Text(data);
    song.title = Text(data);
    song.artist = Text(data);
    song.streamName = Text(data);
    song.lengthText = TimeOf(data);
    song.positionText = TimeOf(data);

    const StatusRecord made = MakeStatusRecord(song);
    if (made.bytes.size() != sizeof statusBuffer)
        Violation("the record is not 666 bytes", "");
    std::memcpy(&statusBuffer, made.bytes.data(), sizeof statusBuffer);
    AssignChain(StatusLine, RawInfoRequest);
    TimeText = ShortText{};
    const bool printsLine = ComposeStatusLine();
    // Only a path of separators alone, with nothing else known, names no song.
    const bool known =
        !song.title.empty() || !song.artist.empty() || !song.streamName.empty() ||
        song.path.find_first_not_of(song.pathKind == PathKind::AnySlash ? "/\\" : "/") !=
            std::string::npos ||
        (song.pathKind == PathKind::StreamUrl && !song.path.empty());
    const std::string line = Bytes(StatusLine);
    if (!printsLine) {
        if (known)
            Violation("a song that is known gives the idle line", "");
        return 0;
    }
    if (line.size() > 255)
        Violation("the line is longer than 255 bytes", line);
    if (!IsValidUtf8(line))
        Violation("the line is not valid UTF-8", line);
    for (const char character : line) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F)
            Violation("the line holds a control character", line);
    }
    // The line is valid UTF-8 here: C2 80-9F is a C1 control, E2 80 A8-A9 a line's separator.
    for (std::size_t at = 0; at + 1 < line.size(); ++at) {
        const auto next = static_cast<unsigned char>(line[at + 1]);
        if (line[at] == '\xC2' && next <= 0x9F)
            Violation("the line holds a C1 control", line);
        if (line.compare(at, 3, "\xE2\x80\xA8") == 0 || line.compare(at, 3, "\xE2\x80\xA9") == 0)
            Violation("the line holds a line or paragraph separator", line);
    }
    const std::string end = "\" " + Bytes(TimeText);
    if (line.size() < end.size() || line.compare(line.size() - end.size(), end.size(), end) != 0)
        Violation("the line was cut: it does not end with the time text", line);
    return 0;
}
