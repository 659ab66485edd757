/*
 * Sends the player one request over its pipe and turns the status record that comes back into a
 * single printed line. Composing reads the record through RecordText, so ReadPlayerStatus has to
 * come first. A pipe that does not open and a record without tags or path both end in ReportIdle,
 * which does not return.
 */
#include "query/query_driver.h"

#include "query/line_texts.h"
#include "query/player_exchange.h"
#include "query/standard_output.h"
#include "text/text_chain.h"
#include "text/text_procedures.h"

ShortText StatusLine;
ShortText TimeText;

namespace {

constexpr ShortText IdleLine = Literal(IdleLineText);
constexpr ShortText NoLengthMarker = Literal(NoLengthText);
constexpr ShortText TimeOpening = Literal(TimeOpeningText);
constexpr ShortText TimeSeparator = Literal(TimeSeparatorText);
constexpr ShortText TimeClosing = Literal(TimeClosingText);
constexpr ShortText OpeningLiteral = Literal(OpeningText);
constexpr ShortText TagSeparator = Literal(TagSeparatorText);
constexpr ShortText ClosingLiteral = Literal(ClosingText);
constexpr uint8_t PathSeparator = '\\';

ShortText FilePathText() {
    return RecordText(offsetof(PlayerStatus, filePath));
}
ShortText FirstTagText() {
    return RecordText(offsetof(PlayerStatus, firstTag));
}
ShortText SecondTagText() {
    return RecordText(offsetof(PlayerStatus, secondTag));
}
ShortText LengthText() {
    return RecordText(offsetof(PlayerStatus, lengthText));
}
ShortText PositionText() {
    return RecordText(offsetof(PlayerStatus, positionText));
}

void ComposeTimeText() {
    // TimeText holds the bare length only for the comparison. Length "3:45" and position "1:02"
    // give "(1:02/3:45)"; length "0:00" gives "(1:02)".
    AssignChain(TimeText, LengthText());
    if (EqualIgnoreCase(TimeText, NoLengthMarker))
        AssignChain(TimeText, TimeOpening, PositionText(), TimeClosing);
    else
        AssignChain(TimeText, TimeOpening, PositionText(), TimeSeparator, LengthText(),
                    TimeClosing);
}

// Both tags are needed for the tag form; the second is looked at only when the first is there.
bool TagsPresent() {
    return !IsEmpty(FirstTagText()) && !IsEmpty(SecondTagText());
}

} // namespace

bool ComposeStatusLine() {
    // Must come first, since both forms of the line end with TimeText.
    ComposeTimeText();
    if (TagsPresent()) {
        AssignChain(StatusLine, OpeningLiteral, SecondTagText(), TagSeparator, FirstTagText(),
                    ClosingLiteral, TimeText);
        return true;
    }
    AssignChain(StatusLine, FilePathText());
    if (IsEmpty(StatusLine))
        return false;
    // For "D:\music\a.mp3" the name is "a.mp3" and StatusLine shrinks to the part before it, which
    // the next assignment overwrites. A path without a backslash is the name whole.
    const ShortText name = CutAfterLast(PathSeparator, StatusLine);
    AssignChain(StatusLine, OpeningLiteral, name, ClosingLiteral, TimeText);
    return true;
}

void ReportIdle() {
    WriteText(IdleLine);
    EndLine();
    // Has to precede EndProcess, where a failed write no longer changes the exit status.
    CheckOutput();
    EndProcess(0);
}

void QueryDriver() {
    if (OpenPlayerPipe() != NO_ERROR)
        ReportIdle();
    AssignChain(StatusLine, RawInfoRequest);
    SendRawInfoRequest(StatusLine);
    ReadPlayerStatus();
    // No file reported: the pipe is left to the end of the process.
    if (!ComposeStatusLine())
        ReportIdle();
    WriteText(StatusLine);
    EndLine();
    CheckOutput();
    ClosePlayerPipe();
    EndProcess(0);
}
