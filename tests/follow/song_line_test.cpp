// The song's own line, piece by piece: what a template reads and writes, the texts made fit to be
// shown, widths, cuts and scrolling, each bar's escaping and JSON objects, and no heap per line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

#include "follow/bar_escape.h"
#include "follow/display_width.h"
#include "follow/shown_text.h"
#include "follow/song_line.h"
#include "follow/song_template.h"
#include "support/case_name.h"

namespace {

// Raised by the replaced operator new below and read only as a difference, by the test that a line
// makes no allocation. It is atomic because new may be called from any thread, and it is
// initialised at compile time, so allocations made before main find it ready.
std::atomic<long> allocations{0};

} // namespace

// Every allocation of the test's process is counted, so that a line is seen to make none. (GCC
// takes the pair of malloc and free inside new and delete for a mismatch.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // Counted before malloc is tried. The library's default new[] and nothrow forms call this
    // operator, so what they allocate is counted too.
    ++allocations;
    // malloc(0) may give a null pointer, while new must give a real block even for size 0, so at
    // least one byte is asked for.
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    // A plain operator new may not return null: callers use its result unchecked, so a failed
    // malloc has to throw.
    throw std::bad_alloc();
}
// It has to be replaced along with new: blocks now come from malloc and must go back through free.
// Frees are not counted.
void operator delete(void* block) noexcept {
    std::free(block);
}
// The compiler may call this sized form where it knows the object's size. free needs only the
// block, so the size goes unused.
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

// Shared by Line and the allocation test, and written from its start each time. A view into it
// holds only until the next line is written, which is why Line returns a copy.
char lineRoom[MostLineBytes];

// The members are given by position, so their order must stay that of SongFields. The empty text
// is the station. The times are in milliseconds: 83'400 is shown as 1:23 and 354'000 as 5:54, and
// several expected lines below depend on them.
const SongFields Queen{PlayState::Playing,
                       "Bohemian Rhapsody",
                       "Queen",
                       "A Night at the Opera",
                       "",
                       "bohemian.flac",
                       "/music/bohemian.flac",
                       "mpd",
                       83'400,
                       354'000};

// The song is taken by value, so the shared constant it is mostly called with stays as it was.
SongFields With(SongFields song, PlayState state) {
    song.state = state;
    return song;
}

// The text is copied out before returning, as TextOf only views the local room, which ends with
// the call.
std::string Shown(std::string_view raw) {
    char room[MostShownTextBytes];
    TextBuffer out = BufferOver(room);
    AppendShown(out, raw);
    return std::string(TextOf(out));
}

// Reads the template and writes the song with it in one go. The default icons are plain letters,
// so that a wrong icon is easy to tell in a failure.
std::string Written(std::string_view format, const SongFields& song,
                    const StateTexts& icons = {"P", "Z", "S"}) {
    SongTemplate parts;
    TemplateFault fault;
    // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function that
    // returns a value. A refused template is reported with its place and reason.
    EXPECT_TRUE(ReadSongTemplate(format, parts, fault)) << fault.at << ": " << fault.what;
    char room[MostShownTextBytes];
    TextBuffer out = BufferOver(room);
    AppendSongText(out, parts, song, icons);
    return std::string(TextOf(out));
}

// Writes one whole line into the shared room and copies it out. Every test that goes through here
// also checks that MostLineBytes was room enough, since a cut line fails it.
std::string Line(const SongLineForm& form, const SongFields& song, std::size_t step = 0) {
    TextBuffer out = BufferOver(lineRoom);
    AppendSongLine(out, form, song, step);
    EXPECT_FALSE(out.cut);
    return std::string(TextOf(out));
}

// ---- reading a template

struct FaultCase {
    const char* name;
    std::string_view format;
    // The place of the fault in bytes, counted from 1: in "{title} {tilte}" the first field takes
    // bytes 1 to 7 and the space byte 8, so the unknown field begins at 9.
    std::size_t at;
    // Only a piece of the expected message, looked for anywhere in it, so the rest of the wording
    // may change freely.
    const char* what;
};
// GoogleTest finds this by the argument's type and uses it to print the parameter. Without it a
// failure would show the struct's raw bytes.
void PrintTo(const FaultCase& tested, std::ostream* os) {
    *os << tested.name;
}
// A fault is placed where the offending piece begins, not where the reader gave up: an unclosed
// field or group is reported at its opening bracket, and a character cut short at its first byte.
const FaultCase FaultCases[] = {
    {"UnknownField", "{title} {tilte}", 9, "unknown field"},
    {"EmptyField", "x{}", 2, "unknown field"},
    {"FieldNotClosed", "[{artist} - ]{title", 14, "no } closes"},
    {"CloseWithoutOpen", "{title}}", 8, "} with no {"},
    {"GroupNotClosed", "{title}[ ({album})", 8, "no ] closes"},
    {"GroupInGroup", "[a [{album}]]", 4, "inside a group"},
    {"GroupEndAlone", "{title}]", 8, "] with no ["},
    {"BackslashBeforeLetter", "\\n{title}", 1, "\\"},
    {"BackslashAtEnd", "{title}\\", 8, "\\"},
    {"LineFeed", "{title}\n{artist}", 8, "control character"},
    {"Escape", "\x1b[1m{title}", 1, "control character"},
    {"NotUtf8", "{title} \xff", 9, "not UTF-8"},
    {"Overlong", "\xc0\xaf{title}", 1, "not UTF-8"},
    {"CutCharacter", "{title}\xe2\x96", 8, "not UTF-8"},
};
class TemplateFaults : public testing::TestWithParam<FaultCase> {};
TEST_P(TemplateFaults, SayWhereAndWhy) {
    SongTemplate parts;
    TemplateFault fault;
    // The fault is worth checking only once the template was refused, so an accepted one ends the
    // test here.
    ASSERT_FALSE(ReadSongTemplate(GetParam().format, parts, fault));
    EXPECT_EQ(fault.at, GetParam().at);
    EXPECT_NE(std::string(fault.what).find(GetParam().what), std::string::npos) << fault.what;
}
INSTANTIATE_TEST_SUITE_P(Song, TemplateFaults, testing::ValuesIn(FaultCases), CaseName<FaultCase>);

// Checks both sides of the length limit: exactly MostTemplateBytes is accepted, and one byte more
// is refused, with the fault placed at that first byte too many.
TEST(TemplateLimits, TooLongAndTooManyPartsAreRefused) {
    SongTemplate parts;
    TemplateFault fault;
    EXPECT_TRUE(ReadSongTemplate(std::string(MostTemplateBytes, 'x'), parts, fault));
    EXPECT_FALSE(ReadSongTemplate(std::string(MostTemplateBytes + 1, 'x'), parts, fault));
    EXPECT_EQ(fault.at, MostTemplateBytes + 1);
    std::string many;
    // Each "{title}-" makes two parts, a field and a text, and the loop runs MostTemplateParts / 2
    // + 1 times. With a limit of 64, for example, that is 33 rounds and 66 parts, just past it; an
    // odd limit is passed as well.
    for (std::size_t i = 0; i <= MostTemplateParts / 2; ++i)
        many += "{title}-";
    EXPECT_FALSE(ReadSongTemplate(many, parts, fault));
    // The message tells this refusal from the one for length, which would also return false.
    EXPECT_NE(std::string(fault.what).find("too many"), std::string::npos);
}

// ---- writing a song

struct WrittenCase {
    const char* name;
    std::string_view format;
    SongFields song;
    std::string_view written;
};
void PrintTo(const WrittenCase& tested, std::ostream* os) {
    *os << tested.name;
}
// A stream has a station but no artist, album or length. The length is left at its default, which
// counts as unknown, so a group that holds {length} is left out.
SongFields Stream() {
    SongFields song;
    song.state = PlayState::Playing;
    song.title = "News at Nine";
    song.station = "Radio One";
    song.name = "stream";
    song.location = "http://127.0.0.1/stream";
    // 3'725 whole seconds are 1:02:05. The 999 milliseconds on top show that times are cut down to
    // the second: rounding would give 1:02:06.
    song.positionMs = 3'725'999;
    return song;
}
// No title, artist or station, so {song} falls back to the name. Zero is a known length here,
// unlike the unknown one of Stream, and is written as 0:00.
SongFields FileOnly() {
    SongFields song;
    song.state = PlayState::Stopped;
    song.name = "untitled.ogg";
    song.positionMs = 0;
    song.lengthMs = 0;
    return song;
}
// The rules for groups: one with an empty field is left out whole, brackets and fixed text
// included, and one with no field is written as it is. Outside a group an empty field just writes
// nothing, as the station does between its two bars in EveryField.
const WrittenCase WrittenCases[] = {
    {"EveryField",
     "{state}|{icon}|{title}|{artist}|{album}|{station}|{file}|{song}|{position}|{length}|"
     "{player}",
     Queen,
     "playing|P|Bohemian Rhapsody|Queen|A Night at the Opera||bohemian.flac|"
     "Queen: Bohemian Rhapsody|1:23|5:54|mpd"},
    {"PausedIcon", "{icon} {state}", With(Queen, PlayState::Paused), "Z paused"},
    {"StoppedIcon", "{icon} {state}", With(Queen, PlayState::Stopped), "S stopped"},
    {"GroupWritten", "[{artist} - ]{title}[ ({album})]", Queen,
     "Queen - Bohemian Rhapsody (A Night at the Opera)"},
    {"GroupLeftOut", "[{artist} - ]{title}[ ({album})]", Stream(), "News at Nine"},
    {"GroupNeedsEveryField", "[{artist} on {album}]!", Stream(), "!"},
    {"GroupWithoutFieldWritten", "[just text]{title}", Stream(), "just textNews at Nine"},
    {"StationSong", "{song}", Stream(), "Radio One: News at Nine"},
    {"HourLongTime", "{position}[/{length}]", Stream(), "1:02:05"},
    {"KnownZeroLength", "{position}[/{length}]", FileOnly(), "0:00/0:00"},
    {"FileNameSong", "{song}", FileOnly(), "untitled.ogg"},
    {"Escapes", "\\{\\}\\[\\]\\\\{title}", Stream(), "{}[]\\News at Nine"},
    {"EmptyTemplate", "", Queen, ""},
    {"TextAsItIs", "♪ %\\{F#f00\\} <b>{title}</b>", Stream(), "♪ %{F#f00} <b>News at Nine</b>"},
};
class SongWritten : public testing::TestWithParam<WrittenCase> {};
TEST_P(SongWritten, ByTheTemplate) {
    EXPECT_EQ(Written(GetParam().format, GetParam().song), GetParam().written);
}
INSTANTIATE_TEST_SUITE_P(Song, SongWritten, testing::ValuesIn(WrittenCases), CaseName<WrittenCase>);

// With no title there is nothing to join the artist to, so it stands alone, without the colon.
TEST(SongWritten, ArtistOnlyIsTheSong) {
    SongFields song;
    song.state = PlayState::Playing;
    song.artist = "Someone";
    EXPECT_EQ(Written("{song}", song), "Someone");
}

// ---- texts made fit to be shown

struct ShownCase {
    const char* name;
    // A view with its own length, so that the Nul case can hold a zero byte in the middle: its
    // length of 3 is given, as a plain literal would end at the zero.
    std::string_view raw;
    std::string_view shown;
};
void PrintTo(const ShownCase& tested, std::ostream* os) {
    *os << tested.name;
}
// Control characters become their visible Control Pictures, such as U+240A for a line feed, so a
// text cannot break the line. Each byte of an invalid sequence becomes its own U+FFFD: the three
// bytes of a surrogate give three. Some literals are split before "b" because a hex escape would
// otherwise take that letter as one more digit.
const ShownCase ShownCases[] = {
    {"Plain", "Song", "Song"},
    {"Japanese", "日本語", "日本語"},
    {"LineBreaks", "a\r\nb",
     "a\xE2\x90\x8D\xE2\x90\x8A"
     "b"},
    {"Nul", std::string_view("a\0b", 3),
     "a\xE2\x90\x80"
     "b"},
    {"EscapeAndDel", "\x1b\x7f", "\xE2\x90\x9B\xE2\x90\xA1"},
    {"StrayContinuation", "a\x80z", "a\xEF\xBF\xBDz"},
    {"Overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"Surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"PastUnicode", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"CutShort", "ab\xE6\x97", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"Latin1", "caf\xE9", "caf\xEF\xBF\xBD"},
};
class TextShown : public testing::TestWithParam<ShownCase> {};
TEST_P(TextShown, IsValidUtf8OnOneLine) {
    EXPECT_EQ(Shown(GetParam().raw), GetParam().shown);
}
INSTANTIATE_TEST_SUITE_P(Song, TextShown, testing::ValuesIn(ShownCases), CaseName<ShownCase>);

TEST(TextShown, StopsAtTheLastWholeCharacterThatFits) {
    // Each of the three characters takes 3 bytes. Two fill 6 of the 7 bytes and the third would
    // need 9, so the last byte stays unused rather than hold a part of a character.
    char room[7];
    TextBuffer out = BufferOver(room);
    AppendShown(out, "日本語");
    EXPECT_EQ(TextOf(out), "日本");
    EXPECT_TRUE(out.cut);
}

// ---- widths

struct WidthCase {
    const char* name;
    std::string_view text;
    // In columns, not bytes or code points: "日本語" is 9 bytes and 3 code points but 6 columns.
    std::size_t width;
};
void PrintTo(const WidthCase& tested, std::ostream* os) {
    *os << tested.name;
}
// Wide characters take two columns and combining marks none. An emoji sequence counts as one wide
// character however many code points it joins, and VS16 alone makes the heart two columns instead
// of one.
const WidthCase WidthCases[] = {
    {"Ascii", "Song", 4},
    {"Japanese", "日本語", 6},
    {"CombiningMark", "e\xCC\x81te\xCC\x81", 3}, // étè, each accent a combining mark
    {"EmojiFamily", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 2},
    {"Flag", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 2},
    {"SkinTone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 2},
    {"EmojiPresentation", "\xE2\x9D\xA4\xEF\xB8\x8F", 2}, // a heart and VS16
    {"TextPresentation", "\xE2\x9D\xA4", 1},
    {"Empty", "", 0},
};
class TextWidth : public testing::TestWithParam<WidthCase> {};
TEST_P(TextWidth, InColumns) {
    EXPECT_EQ(DisplayWidth(GetParam().text), GetParam().width);
}
INSTANTIATE_TEST_SUITE_P(Song, TextWidth, testing::ValuesIn(WidthCases), CaseName<WidthCase>);

struct CutCase {
    const char* name;
    std::string_view text;
    std::size_t columns;
    std::string_view cut;
};
void PrintTo(const CutCase& tested, std::ostream* os) {
    *os << tested.name;
}
// Three emoji joined by two zero width joiners: 18 bytes and 5 code points, shown as one character
// two columns wide.
const std::string_view Family =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
// The mark "…" takes one of the columns: of 8, seven are left for "Bohemia". In WideEven "日本" and
// the mark take 5 of 6 columns, and the next wide character would make 7, so one column is left
// over.
const CutCase CutCases[] = {
    {"Fits", "Song", 4, "Song"},
    {"Cut", "Bohemian Rhapsody", 8, "Bohemia…"},
    {"WideNotHalved", "日本語", 5, "日本…"},
    {"WideEven", "日本語の歌", 6, "日本…"},
    {"MarkKeptWithItsLetter", "ae\xCC\x81xyz", 3, "ae\xCC\x81…"},
    {"OneColumnIsTheMarkAlone", "ab", 1, "…"},
    {"ZeroColumns", "Song", 0, ""},
};
class TextCut : public testing::TestWithParam<CutCase> {};
TEST_P(TextCut, ToItsColumns) {
    char room[256];
    TextBuffer out = BufferOver(room);
    AppendCutToWidth(out, GetParam().text, GetParam().columns);
    EXPECT_EQ(TextOf(out), GetParam().cut);
    EXPECT_LE(DisplayWidth(TextOf(out)), GetParam().columns);
}
INSTANTIATE_TEST_SUITE_P(Song, TextCut, testing::ValuesIn(CutCases), CaseName<CutCase>);

// The text is 6 columns wide, so the widths tried, 1 to 5, all force a cut. At 4 the sequence does
// not fit beside "ab" and the mark, leaving "ab…"; at 5 it fits whole.
TEST(TextCut, KeepsAnEmojiSequenceWholeOrLeavesItOut) {
    const std::string text = "ab" + std::string(Family) + "cd";
    for (std::size_t columns = 1; columns < DisplayWidth(text); ++columns) {
        char room[256];
        TextBuffer out = BufferOver(room);
        AppendCutToWidth(out, text, columns);
        const std::string cut(TextOf(out));
        const bool whole = cut.find(Family) != std::string::npos;
        // Each of the three emoji begins with the byte F0, so even one left over from a split
        // sequence is found.
        const bool none = cut.find("\xF0") == std::string::npos;
        EXPECT_TRUE(whole || none) << columns << ": " << cut;
        EXPECT_LE(DisplayWidth(cut), columns);
        // Guards against cutting more than is needed: only a wide character that did not fit may
        // leave a column empty, and never more than one.
        EXPECT_GE(DisplayWidth(cut) + 1, columns) << "a column left over only beside a wide one";
    }
}

// ---- scrolling

struct ScrollCase {
    const char* name;
    std::string_view text;
    std::size_t columns;
    std::size_t step;
    std::string_view window;
};
void PrintTo(const ScrollCase& tested, std::ostream* os) {
    *os << tested.name;
}
// A text that fits is padded and ignores the step. A longer one goes round with a gap of three
// spaces after it, so "abcdefgh" is back at its start after 8 + 3 = 11 steps. A wide character
// that would cross the right edge gives way to a space.
const ScrollCase ScrollCases[] = {
    {"FitsPadded", "Song", 6, 5, "Song  "},     {"Start", "abcdefgh", 4, 0, "abcd"},
    {"OneStep", "abcdefgh", 4, 1, "bcde"},      {"IntoTheGap", "abcdefgh", 4, 6, "gh  "},
    {"RoundAgain", "abcdefgh", 4, 9, "  ab"},   {"WholeRound", "abcdefgh", 4, 11, "abcd"},
    {"WideAtTheEdge", "a日本語", 4, 0, "a日 "}, {"WideStep", "a日本語", 4, 1, "日本"},
};
class TextScroll : public testing::TestWithParam<ScrollCase> {};
TEST_P(TextScroll, WindowOfItsColumns) {
    char room[256];
    TextBuffer out = BufferOver(room);
    AppendScrollWindow(out, GetParam().text, GetParam().columns, GetParam().step);
    EXPECT_EQ(TextOf(out), GetParam().window);
}
INSTANTIATE_TEST_SUITE_P(Song, TextScroll, testing::ValuesIn(ScrollCases), CaseName<ScrollCase>);

// A window must never be narrower than asked, as a cut may be, or the bar would change size at
// every step. The text mixes wide, combining and joined characters so that each of them passes
// both edges.
TEST(TextScroll, EveryStepHoldsTheWidth) {
    const std::string text = "日本語 ae\xCC\x81 " + std::string(Family) + " Bohemian Rhapsody";
    const std::size_t steps = ScrollSteps(text);
    for (std::size_t step = 0; step < steps; ++step) {
        char room[256];
        TextBuffer out = BufferOver(room);
        AppendScrollWindow(out, text, 7, step);
        EXPECT_EQ(DisplayWidth(TextOf(out)), 7u) << step << ": " << TextOf(out);
    }
}

// ---- escaping

struct EscapeCase {
    const char* name;
    std::string_view shown;
    Escape escape;
    std::string_view escaped;
};
void PrintTo(const EscapeCase& tested, std::ostream* os) {
    *os << tested.name;
}
// Pango escapes the five characters that matter in markup and leaves other bars' tags and
// backslashes alone. Json escapes the quote and the backslash but not markup.
const EscapeCase EscapeCases[] = {
    {"PangoMarkup", "<b>R&B</b> 'x' \"y\"", Escape::Pango,
     "&lt;b&gt;R&amp;B&lt;/b&gt; &#39;x&#39; &quot;y&quot;"},
    {"PangoLeavesBarTags", "%{F#f00} #[bg=red] \\", Escape::Pango, "%{F#f00} #[bg=red] \\"},
    {"Json", "say \"hi\" \\ <b>", Escape::Json, "say \\\"hi\\\" \\\\ <b>"},
    {"None", "<b>&\"\\", Escape::None, "<b>&\"\\"},
    {"NonAsciiKept", "日本 é", Escape::Pango, "日本 é"},
};
class TextEscaped : public testing::TestWithParam<EscapeCase> {};
TEST_P(TextEscaped, ForItsBar) {
    char room[256];
    TextBuffer out = BufferOver(room);
    AppendEscaped(out, GetParam().shown, GetParam().escape);
    EXPECT_EQ(TextOf(out), GetParam().escaped);
}
INSTANTIATE_TEST_SUITE_P(Song, TextEscaped, testing::ValuesIn(EscapeCases), CaseName<EscapeCase>);

TEST(TextEscaped, StopsAtTheLastWholeCharacterOrEscapeThatFits) {
    struct Case {
        std::string_view shown;
        Escape escape;
        // The bytes the buffer is told it has, fewer than the array behind it.
        std::size_t room;
        std::string_view escaped;
    };
    // An escape is kept whole or left out: "a" and "&amp;" need 6 bytes where 5 are given, so only
    // "a" stays, and the "b" that would still fit is not written after the gap. In the Json case
    // "a" and the escaped quote take 3 bytes, and "日" would make 6.
    const Case cases[] = {
        {"日本語", Escape::None, 7, "日本"},
        {"a&b", Escape::Pango, 5, "a"},
        {"a\"日", Escape::Json, 5, "a\\\""},
    };
    for (const Case& c : cases) {
        char room[16];
        TextBuffer out{room, c.room};
        AppendEscaped(out, c.shown, c.escape);
        EXPECT_EQ(TextOf(out), c.escaped) << c.shown;
        EXPECT_TRUE(out.cut);
    }
}

TEST(JsonString, IsClosedHoweverShortItsRoom) {
    // Two bytes are the least a JSON string can take, its own quotes. The whole string would need
    // 33 bytes, so every size tried here cuts it, at a different place each time.
    for (std::size_t size = 2; size < 24; ++size) {
        char room[24];
        TextBuffer out{room, size};
        AppendJsonString(out, "日本 \"<b>\" \\", Escape::Pango);
        EXPECT_TRUE(nlohmann::json::accept(std::string(TextOf(out)))) << TextOf(out);
    }
}

// ---- whole lines

TEST(SongLine, WithoutAFormatIsTheToolsLineUncut) {
    // With no format set, the form falls back to the line the tool prints.
    SongLineForm form;
    form.idleText = "i'm not playing anything..";
    EXPECT_EQ(Line(form, Queen), "-[ playing \"Queen: Bohemian Rhapsody\" (1:23/5:54)");
    SongFields noLength = Queen;
    // -1 stands for an unknown length, so the slash goes as well; a length of 0 would be written.
    noLength.lengthMs = -1;
    EXPECT_EQ(Line(form, noLength), "-[ playing \"Queen: Bohemian Rhapsody\" (1:23)");
    // A default SongFields stands for nothing being played and brings out the idle text.
    EXPECT_EQ(Line(form, SongFields{}), "i'm not playing anything..");
}

TEST(SongLine, WaybarObjectInItsKeys) {
    SongTemplate parts;
    TemplateFault fault;
    ASSERT_TRUE(ReadSongTemplate("{icon} {title}", parts, fault));
    // Designated initialisers must follow the order in which the members are declared; those not
    // named keep their defaults.
    SongLineForm form{.format = &parts,
                      .icons = {"▶", "⏸", "⏹"},
                      .idleText = "idle",
                      .escape = Escape::Pango,
                      .shape = LineShape::Waybar};
    SongFields song = With(Queen, PlayState::Paused);
    song.title = "<b>R&B</b>";
    const nlohmann::json object = nlohmann::json::parse(Line(form, song));
    EXPECT_EQ(object["text"], "⏸ &lt;b&gt;R&amp;B&lt;/b&gt;");
    EXPECT_EQ(object["alt"], "paused");
    EXPECT_EQ(object["class"], "paused");
    // Parsing has turned the escaped line feeds back into real ones. In the line itself they must
    // stay escaped, as the object has to fit on one line.
    EXPECT_EQ(object["tooltip"], "&lt;b&gt;R&amp;B&lt;/b&gt;\nQueen\nA Night at the Opera\nmpd "
                                 "paused 1:23/5:54");
    // 83'400 of 354'000 is 23.56 percent, cut down to 23.
    EXPECT_EQ(object["percentage"], 23);
    const nlohmann::json idle = nlohmann::json::parse(Line(form, SongFields{}));
    EXPECT_EQ(idle["text"], "idle");
    EXPECT_EQ(idle["class"], "idle");
    EXPECT_EQ(idle["tooltip"], "");
    EXPECT_EQ(idle["percentage"], 0);
}

// Times this long are within 64 bits, but a hundred times the position is not, so multiplying
// first in 64 bits would overflow. The true share is 94.7 percent, cut down to 94.
TEST(SongLine, PercentageOfTimesAsLongAsTheyCome) {
    SongLineForm form;
    form.shape = LineShape::Waybar;
    SongFields song = Queen;
    song.positionMs = 5'682'941'139'668'989'033;
    song.lengthMs = 6'000'000'000'000'000'000;
    EXPECT_EQ(nlohmann::json::parse(Line(form, song))["percentage"], 94);
    // A position just past the length still gives 100.
    song.positionMs = song.lengthMs + 1;
    EXPECT_EQ(nlohmann::json::parse(Line(form, song))["percentage"], 100);
}

TEST(SongLine, I3blocksObjectWithItsStatesColor) {
    SongLineForm form;
    form.idleText = "idle";
    form.shape = LineShape::I3blocks;
    // The width holds for both texts, each cut on its own to nine characters and the mark.
    form.width = 10;
    form.pausedColor = "#888888";
    const nlohmann::json playing = nlohmann::json::parse(Line(form, Queen));
    EXPECT_EQ(playing["full_text"], "-[ playin…");
    EXPECT_EQ(playing["short_text"], "Queen: Bo…");
    // Only the paused color is set, so while playing the key is left out altogether rather than
    // written empty.
    EXPECT_FALSE(playing.contains("color"));
    const nlohmann::json paused = nlohmann::json::parse(Line(form, With(Queen, PlayState::Paused)));
    EXPECT_EQ(paused["color"], "#888888");
}

TEST(SongLine, ScrollsOnlyWhilePlaying) {
    SongTemplate parts;
    TemplateFault fault;
    ASSERT_TRUE(ReadSongTemplate("{title}", parts, fault));
    SongLineForm form{.format = &parts, .idleText = "idle", .width = 8, .scroll = true};
    EXPECT_TRUE(LineScrolls(form, Queen));
    EXPECT_EQ(Line(form, Queen, 3), "emian Rh");
    const SongFields paused = With(Queen, PlayState::Paused);
    EXPECT_FALSE(LineScrolls(form, paused));
    // Paused, the step is ignored and the text rests at its start. It is still a window of the
    // scrolling form, so it ends without the "…" of a cut.
    EXPECT_EQ(Line(form, paused, 3), "Bohemian");
    EXPECT_FALSE(LineScrolls(form, SongFields{}));
    // The idle text is padded to the width too, so the bar keeps its size when the music ends.
    EXPECT_EQ(Line(form, SongFields{}), "idle    ");
    form.width = 40;
    EXPECT_FALSE(LineScrolls(form, Queen)) << "a text that fits stays";
}

// Whatever the player's bytes, a waybar object of the longest texts is valid JSON, whole.
TEST(SongLine, LongestHostileTextsStayValidJson) {
    // Each round adds 10 bytes that call for every kind of treatment: JSON and markup escapes, an
    // invalid byte, control characters and a wide character. Three times MostShownTextBytes puts
    // each text well past what is kept of it.
    std::string hostile;
    while (hostile.size() < 3 * MostShownTextBytes)
        hostile += "\"&<\xff\\\n\x01日";
    SongFields song = Queen;
    song.title = song.artist = song.album = song.station = song.player = hostile;
    SongLineForm form;
    form.idleText = "idle";
    for (const LineShape shape : {LineShape::Waybar, LineShape::I3blocks}) {
        for (const Escape escape : {Escape::Pango, Escape::None}) {
            form.shape = shape;
            form.escape = escape;
            // Line also fails the test if the room ran out, so this checks that MostLineBytes is
            // enough for texts that grow as they are escaped.
            const std::string line = Line(form, song);
            EXPECT_TRUE(nlohmann::json::accept(line)) << line.substr(0, 200);
            // A raw line feed would split the object into two lines.
            EXPECT_EQ(line.find('\n'), std::string::npos);
        }
    }
}

TEST(SongLine, MakesNoAllocation) {
    SongTemplate parts;
    TemplateFault fault;
    ASSERT_TRUE(ReadSongTemplate("{icon} [{artist} - ]{title}", parts, fault));
    SongLineForm form{.format = &parts,
                      .icons = {"▶", "⏸", "⏹"},
                      .idleText = "idle",
                      .escape = Escape::Pango,
                      .shape = LineShape::Waybar,
                      .width = 20,
                      .scroll = true};
    // The buffer is used directly because Line returns a std::string, whose own allocation would
    // be counted.
    TextBuffer out = BufferOver(lineRoom);
    AppendSongLine(out, form, Queen, 0); // the templates of its own are read once, first
    // GoogleTest and the tests before this one have allocated already, so only the growth from
    // here on counts.
    const long before = allocations;
    for (std::size_t step = 0; step < 100; ++step) {
        // Without this the lines would pile up until the room is full, and later rounds would no
        // longer write a whole line.
        ClearText(out);
        // Odd steps play and scroll, even ones are paused. The copy that With makes falls within
        // the count as well, so copying SongFields must not allocate either.
        AppendSongLine(out, form, step % 2 ? Queen : With(Queen, PlayState::Paused), step);
        LineScrolls(form, Queen);
    }
    EXPECT_EQ(allocations - before, 0);
}

} // namespace
