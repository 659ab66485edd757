// Any reply of the player, 0 to 1000 bytes, through the code that makes the tool's line. The read
// keeps the first 666 bytes of the message and leaves the rest of the record zero; the line and
// the time text are then held against the rules of the line and against an independent model.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "query/player_exchange.h"
#include "query/player_status.h"
#include "query/query_driver.h"
#include "text/text_chain.h"

namespace {

constexpr std::size_t MaximumReply = 1000;
constexpr std::size_t LineCapacity = 255;
const std::string Opening = "-[ playing \"";
const std::string Closing = "\" ";

[[noreturn]] void Violation(const char* what) {
    std::fprintf(stderr, "reply to line: %s\n", what);
    std::abort();
}

void Require(bool holds, const char* what) {
    if (!holds)
        Violation(what);
}

std::string Contents(const ShortText& text) {
    return std::string(reinterpret_cast<const char*>(TextStart(text)),
                       static_cast<std::size_t>(TextLength(text)));
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the line should be, worked out over the record as plain bytes.
struct Expected {
    bool printsLine; // false: the idle line is due
    bool tagForm;
    std::string lengthText;
    std::string positionText;
    std::string timeText;
    std::string line;
};

// A field's text runs to its NUL or to the record's end, and keeps at most 255 characters.
std::string FieldText(const std::string& record, std::size_t offset) {
    const std::size_t nul = record.find('\0', offset);
    const std::size_t end = nul == std::string::npos ? record.size() : nul;
    return record.substr(offset, end - offset).substr(0, LineCapacity);
}

Expected Model(const std::string& record) {
    Expected e{};
    e.lengthText = FieldText(record, offsetof(PlayerStatus, lengthText));
    e.positionText = FieldText(record, offsetof(PlayerStatus, positionText));
    e.timeText = e.lengthText == "0:00" ? "(" + e.positionText + ")"
                                        : "(" + e.positionText + "/" + e.lengthText + ")";
    const std::string firstTag = FieldText(record, offsetof(PlayerStatus, firstTag));
    const std::string secondTag = FieldText(record, offsetof(PlayerStatus, secondTag));
    e.tagForm = !firstTag.empty() && !secondTag.empty();
    if (e.tagForm) {
        e.printsLine = true;
        e.line = Opening + secondTag + ": " + firstTag + Closing + e.timeText;
    } else {
        const std::string path = FieldText(record, offsetof(PlayerStatus, filePath));
        e.printsLine = !path.empty();
        const std::size_t last = path.rfind('\\');
        const std::string name = last == std::string::npos ? path : path.substr(last + 1);
        e.line = Opening + name + Closing + e.timeText;
    }
    e.line = e.line.substr(0, LineCapacity);
    return e;
}

void CheckTimeText(const std::string& time, const Expected& e) {
    Require(time.size() >= 2 && time.size() <= 33, "time text not 2 to 33 characters");
    Require(time.front() == '(' && time.back() == ')', "time text not in parentheses");
    if (e.lengthText == "0:00")
        Require(time == "(" + e.positionText + ")", "no-length time text not (position)");
    else
        Require(time == "(" + e.positionText + "/" + e.lengthText + ")",
                "time text not (position/length)");
    Require(time == e.timeText, "time text differs from the model");
}

void CheckLine(const std::string& line, const std::string& time, const Expected& e) {
    Require(line.size() <= LineCapacity, "line longer than 255 characters");
    Require(StartsWith(line, Opening), "line does not begin with the opening literal");
    // Both forms end with the closing literal and the time text, unless the line was cut.
    if (line.size() < LineCapacity)
        Require(EndsWith(line, Closing + time), "whole line does not end with the time text");
    // The second tag text is at most 122 characters, so the separator is never cut off.
    if (e.tagForm)
        Require(line.find(": ", Opening.size()) != std::string::npos,
                "tag form without the tag separator");
    // The name is what follows the path's last backslash: it holds none.
    if (!e.tagForm && line.size() < LineCapacity) {
        const std::size_t nameLength = line.size() - Opening.size() - Closing.size() - time.size();
        Require(line.find('\\', Opening.size()) >= Opening.size() + nameLength,
                "file name holds a backslash");
    }
    Require(line == e.line, e.tagForm ? "tag-form line differs from the model"
                                      : "file-name-form line differs from the model");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > MaximumReply)
        return 0;
    const std::size_t delivered = size < sizeof statusBuffer ? size : sizeof statusBuffer;
    std::memset(&statusBuffer, 0, sizeof statusBuffer);
    std::memcpy(&statusBuffer, data, delivered);
    std::string record(sizeof statusBuffer, '\0');
    record.replace(0, delivered, reinterpret_cast<const char*>(data), delivered);

    // The line starts out holding the request, as in the tool.
    AssignChain(StatusLine, RawInfoRequest);
    TimeText = ShortText{};
    const bool printsLine = ComposeStatusLine();

    const Expected e = Model(record);
    Require(printsLine == e.printsLine,
            printsLine ? "a line where the idle line is due" : "the idle line where a line is due");
    const std::string time = Contents(TimeText);
    CheckTimeText(time, e);
    if (printsLine)
        CheckLine(Contents(StatusLine), time, e);
    return 0;
}
