// The tool's own text procedures: cutting a path at its last separator, upper-casing, and
// comparing without regard to the case of a-z.
#include "text/text_procedures.h"

#include "support/letters.h"
#include "support/text_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The separator comes last and has a default, so only cases that cut at something other than a
// backslash name it.
struct CutCase {
    const char* name;
    std::string source;
    std::string after;  // what the cut gives
    std::string before; // what the source keeps
    std::uint8_t separator = '\\';
};

// A 92-character text: its length byte equals the backslash's code.
std::string Length92(std::size_t backslashAt = 0) {
    // The backslash is 0x5C, which is 92. A search that runs back past the first character reaches
    // the length byte of such a text and would take it for a separator.
    std::string made = Letters(92);
    // Positions count from 1 and 0 means no backslash, so 50 writes made[49].
    if (backslashAt)
        made[backslashAt - 1] = '\\';
    return made;
}

// The separator itself ends up on neither side: C:\music\song.mp3 gives song.mp3 and leaves
// C:\music in the source. Without a separator the whole text is returned and the source becomes
// empty. A source that begins with its only separator is left empty too, so an empty source does
// not tell the two apart.
TEST(CutAfterLast, SplitsAtTheLastSeparator) {
    const std::string full = Letters(254);
    const CutCase cases[] = {
        {"two backslashes", "C:\\music\\song.mp3", "song.mp3", "C:\\music"},
        {"no backslash", "song.mp3", "song.mp3", ""},
        {"begins with its only backslash", "\\song.mp3", "song.mp3", ""},
        {"ends with a backslash", "C:\\music\\", "", "C:\\music"},
        {"one backslash alone", "\\", "", ""},
        {"empty source", "", "", ""},
        {"two backslashes alone", "\\\\", "", "\\"},
        {"92 characters without a backslash", Length92(), Length92(), ""},
        {"92 characters, backslash at 50", Length92(50), Length92().substr(50),
         Length92().substr(0, 49)},
        {"92 characters, backslash at 92", Length92(92), "", Length92().substr(0, 91)},
        {"92 characters, backslash at 1", Length92(1), Length92().substr(1), ""},
        {"255 characters ending in a backslash", full + "\\", "", full},
        {"255 characters beginning with a backslash", std::string("\\") + full, full, ""},
        {"255 backslashes", std::string(255, '\\'), "", std::string(254, '\\')},
        {"255 characters without a backslash", Letters(255), Letters(255), ""},
        {"high bytes and NUL around it", std::string("\xE4\0\\\xFF\0", 5), std::string("\xFF\0", 2),
         std::string("\xE4\0", 2)},
        {"slash as separator", "a/b\\c/d\\e", "d\\e", "a/b\\c", '/'},
        {"NUL as separator", std::string("a\0b\0c", 5), "c", std::string("a\0b", 3), 0x00},
        {"backslash is not the slash", "a\\b", "a\\b", "", '/'},
    };
    for (const CutCase& c : cases)
        for (std::uint8_t noise : NoiseBytes) {
            SCOPED_TRACE(testing::Message() << c.name << ", noise " << int{noise});
            // CutAfterLast shortens its source, so each noise byte needs a new one.
            ShortText source = TextOf(c.source, noise);
            const ShortText after = CutAfterLast(c.separator, source);
            EXPECT_EQ(Bytes(after), c.after);
            EXPECT_EQ(Bytes(source), c.before);
        }
}

// The unused bytes hold separators, so a search that strays past the length finds one there.
TEST(CutAfterLast, LooksOnlyAtThePositionsOfTheText) {
    // 254 is the longest length usable here: characters has indexes 0 to 254, and the byte just
    // past the length is written below. 91, 92 and 93 surround the length that equals the
    // backslash's code.
    for (std::size_t length : {0u, 1u, 91u, 92u, 93u, 254u}) {
        SCOPED_TRACE(length);
        ShortText source = TextOf(Letters(length), '\\');
        source.characters[length] = '\\'; // the byte just past the length
        const ShortText after = CutAfterLast('\\', source);
        EXPECT_EQ(Bytes(after), Letters(length));
        EXPECT_EQ(Bytes(source), "");
    }
}

struct UpperCase {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(UpperCaseCopy, ChangesOnlyTheLettersAToZ) {
    // Only 255 of the 256 byte values fit into one text. NUL is left out here and has its own
    // case.
    std::string everyByte; // bytes 1..255, so the text is full
    for (int b = 1; b <= 255; ++b)
        everyByte += static_cast<char>(b);
    std::string everyByteUpper = everyByte;
    // Bytes from 0x80 up stay as they are whether char is signed or not: signed they are negative
    // and below a, unsigned they are above z.
    for (char& c : everyByteUpper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    const UpperCase cases[] = {
        {"empty", "", ""},
        {"mixed", "Song 12 \xE4\xF6\xFC\xFF abz`{@[", "SONG 12 \xE4\xF6\xFC\xFF ABZ`{@["},
        {"already upper", "ABC", "ABC"},
        {"NUL inside", std::string("a\0b", 3), std::string("A\0B", 3)},
        {"every byte", everyByte, everyByteUpper},
        {"255 lower-case letters", std::string(255, 'q'), std::string(255, 'Q')},
    };
    for (const UpperCase& c : cases)
        for (std::uint8_t noise : NoiseBytes) {
            SCOPED_TRACE(testing::Message() << c.name << ", noise " << int{noise});
            const ShortText text = TextOf(c.text, noise);
            const ShortText upper = UpperCaseCopy(text);
            EXPECT_EQ(Bytes(upper), c.expected);
            EXPECT_EQ(Bytes(text), c.text); // the caller's text is untouched
        }
}

struct IgnoreCaseCase {
    const char* name;
    std::string a;
    std::string b;
    bool equal;
};

// Only a to z are folded. Each of the pairs [ and {, @ and backquote, 0xE4 and 0xC4 is 0x20 apart
// like a letter's two cases, so a compare that just ignored that bit would wrongly match them. The
// lengths must agree as well: 0:00 differs from 0:0 and from 0:00 with a space behind it.
TEST(EqualIgnoreCase, EqualOnceAToZAreUpperCase) {
    const IgnoreCaseCase cases[] = {
        {"differ only in case", "Hello World", "hELLO wORLD", true},
        {"one more character", "abc", "abcd", false},
        {"both empty", "", "", true},
        {"empty and not empty", "", "a", false},
        {"high bytes 0x20 apart", "\xE4", "\xC4", false},
        {"high bytes equal", "x\xE4", "X\xE4", true},
        {"bracket is not brace", "[", "{", false},
        {"at sign is not backquote", "@", "`", false},
        {"zero time", "0:00", "0:00", true},
        {"zero time and more", "0:00", "0:00 ", false},
        {"zero time and less", "0:00", "0:0", false},
        {"zero time and another time", "0:00", "0:01", false},
        {"zero time and empty", "0:00", "", false},
        {"zero time and a longer time", "0:00", "10:00", false},
        {"full texts differing in case", std::string(255, 'a'), std::string(255, 'A'), true},
        {"full texts differing in the last byte", std::string(255, 'a'),
         std::string(254, 'A') + "b", false},
    };
    for (const IgnoreCaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ShortText a = TextOf(c.a, 0x00);
        // 0x61 is a lower-case a, which differs from the other side's 0x00 even once upper-cased.
        // A compare that goes past the length would therefore fail the short equal pairs.
        const ShortText b = TextOf(c.b, 0x61);
        EXPECT_EQ(EqualIgnoreCase(a, b), c.equal);
        EXPECT_EQ(EqualIgnoreCase(b, a), c.equal);
        // The comparison must not leave its upper-cased form in the caller's texts.
        EXPECT_EQ(Bytes(a), c.a);
        EXPECT_EQ(Bytes(b), c.b);
    }
}

} // namespace
