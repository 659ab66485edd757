// The text value and its basic operations: assignment, concatenation, substring, deletion,
// equality, upper-casing of one character, and text constants.
#include "support/letters.h"
#include "support/text_values.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// The ends of the argument range. Sums and negations of these overflow 32 bits, so cases that use
// them catch a clamp that computes before it compares.
constexpr std::int32_t Min32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max32 = std::numeric_limits<std::int32_t>::max();

// One length byte at offset 0 and 255 character bytes from offset 1 make up the 256. The
// static_asserts stop the build if padding or a reordered field changes that.
TEST(ShortTextValue, LayoutIsALengthByteAndTheCharacters) {
    static_assert(sizeof(ShortText) == 256);
    static_assert(offsetof(ShortText, length) == 0);
    static_assert(offsetof(ShortText, characters) == 1);
    const ShortText text = TextOf("ab\xE4", 0x00);
    EXPECT_EQ(TextLength(text), 3);
    EXPECT_FALSE(IsEmpty(text));
    // Positions count from 1, so position 3 is characters[2]. The byte must come back unsigned:
    // 0xE4 read as a signed char would be -28 and differ from 228.
    EXPECT_EQ(CharAt(text, 1), 'a');
    EXPECT_EQ(CharAt(text, 3), 0xE4);
    EXPECT_EQ(TextStart(text), &text.characters[0]);
    // Emptiness is the length alone, whatever the character bytes hold.
    EXPECT_TRUE(IsEmpty(TextOf("", 0x41)));
}

// Both fields of the copy are changed, so sharing either the characters or the length with the
// original would show.
TEST(ShortTextValue, CopiesAreIndependent) {
    ShortText original = TextOf("abc");
    ShortText copy = original;
    copy.characters[0] = 'x';
    // Lowering the length alone shortens the text. The bytes of b and c stay in the array but no
    // longer belong to it.
    copy.length = 1;
    EXPECT_EQ(Bytes(original), "abc");
    EXPECT_EQ(Bytes(copy), "x");
}

// oldDestination is longer than the result in some cases and shorter in others, so a length or
// character left over from the old value shows up.
struct AssignCase {
    const char* name;
    std::string source;
    std::string oldDestination;
    std::int32_t maximum;
    std::string expected;
};

// The result is the first min(length, maximum) characters, and a maximum of zero or less gives an
// empty text: 10 characters with maximum 4 give 0123. The maximum has to be clamped as a 32-bit
// value, because 256 cut down to a byte would be 0 and empty the text instead of keeping all 255.
TEST(AssignBounded, KeepsTheSmallerOfLengthAndMaximum) {
    const AssignCase cases[] = {
        {"10 characters, maximum 4", "0123456789", "old", 4, "0123"},
        {"255 characters, maximum 255", Letters(255), "old", 255, Letters(255)},
        {"shorter than the maximum", "abc", Letters(200), 255, "abc"},
        {"maximum equal to the length", "abcd", "", 4, "abcd"},
        {"maximum 1", "abc", "xyz", 1, "a"},
        {"empty source", "", Letters(255), 255, ""},
        {"maximum 0", "abc", "xyz", 0, ""},
        {"negative maximum", "abc", "xyz", -1, ""},
        {"most negative maximum", Letters(255), "xyz", Min32, ""},
        {"maximum above the capacity", Letters(255), "", 256, Letters(255)},
        {"largest maximum", Letters(255), "", Max32, Letters(255)},
        {"NUL and high bytes are characters", std::string("a\0\xFF", 3), "", 255,
         std::string("a\0\xFF", 3)},
    };
    for (const AssignCase& c : cases)
        for (std::uint8_t noise : NoiseBytes) {
            // Each case runs once per noise byte, so a result that depends on bytes past a length
            // cannot pass with every one. int{noise} prints the byte as a number, where a
            // std::uint8_t would print as a character.
            SCOPED_TRACE(testing::Message() << c.name << ", noise " << int{noise});
            const ShortText source = TextOf(c.source, noise);
            ShortText destination = TextOf(c.oldDestination, noise);
            AssignBounded(source, destination, c.maximum);
            EXPECT_EQ(Bytes(destination), c.expected);
            EXPECT_EQ(Bytes(source), c.source);
        }
}

// After the first call the old 456789 may still lie past the length. The second call allows 255
// characters but must stop at the current length of 4 and not bring them back.
TEST(AssignBounded, SourceMayBeTheDestination) {
    ShortText text = TextOf("0123456789");
    AssignBounded(text, text, 4);
    EXPECT_EQ(Bytes(text), "0123");
    AssignBounded(text, text, 255);
    EXPECT_EQ(Bytes(text), "0123");
}

struct ConcatenateCase {
    const char* name;
    std::string left;
    std::string right;
    std::string expected;
};

// The right text gets the room the left one leaves, 255 minus its length: after 200 characters 55
// of 56 fit, after 254 one of two. Two lengths add up to as much as 510, so the sum must be
// clamped before it goes into the length byte, where 200 + 56 would wrap to 0.
TEST(Concatenate, KeepsTheFirst255Characters) {
    const ConcatenateCase cases[] = {
        {"200 and 55 fill it exactly", Letters(200), Letters(55, 'a'),
         Letters(200) + Letters(55, 'a')},
        {"200 and 56 lose the last", Letters(200), Letters(56, 'a'),
         Letters(200) + Letters(55, 'a')},
        {"full left takes nothing", Letters(255), "x", Letters(255)},
        {"full left and full right", Letters(255), Letters(255, 'a'), Letters(255)},
        {"254 and 2 take one", Letters(254), "xy", Letters(254) + "x"},
        {"empty left, full right", "", Letters(255, 'a'), Letters(255, 'a')},
        {"both empty", "", "", ""},
        {"empty right", "abc", "", "abc"},
        {"short texts", "ab", "cd", "abcd"},
        {"NUL bytes are kept", std::string("a\0", 2), std::string("\0b", 2),
         std::string("a\0\0b", 4)},
        {"high bytes are kept", "\xE4", "\xFF\x80", "\xE4\xFF\x80"},
    };
    for (const ConcatenateCase& c : cases)
        for (std::uint8_t noise : NoiseBytes) {
            SCOPED_TRACE(testing::Message() << c.name << ", noise " << int{noise});
            const ShortText made = Concatenate(TextOf(c.left, noise), TextOf(c.right, noise));
            EXPECT_EQ(Bytes(made), c.expected);
        }
}

// One text as both operands: its 200 characters are followed by its own first 55.
TEST(Concatenate, TextWithItself) {
    const ShortText text = TextOf(Letters(200));
    EXPECT_EQ(Bytes(Concatenate(text, text)), (Letters(200) + Letters(200)).substr(0, 255));
}

// Serves both SubText and DeleteRange, which take the same arguments but treat an index below 1
// differently.
struct RangeCase {
    const char* name;
    std::string text;
    std::int32_t index;
    std::int32_t count;
    std::string expected;
};

// An index below 1 is raised to 1 and the count is not shortened for it, so index -5 with count 3
// still gives abc. The count is then limited to the characters from the index on: in abcdef from 3
// these are 6 - 3 + 1 = 4, and count 100 gives cdef. Adding index and count first would overflow
// for 3 and Max32.
TEST(SubText, ClampsIndexAndCount) {
    const std::string full = Letters(255);
    const RangeCase cases[] = {
        {"from 1", "abcdef", 1, 3, "abc"},
        {"index 0 counts as 1", "abcdef", 0, 3, "abc"},
        {"negative index counts as 1", "abcdef", -5, 3, "abc"},
        {"most negative index counts as 1", "abcdef", Min32, 2, "ab"},
        {"index 0, all", "abcdef", 0, 6, "abcdef"},
        {"the middle", "abcdef", 3, 2, "cd"},
        {"last position", "abcdef", 6, 1, "f"},
        {"index length + 1", "abcdef", 7, 1, ""},
        {"index far past the end", "abcdef", 100, 5, ""},
        {"largest index", "abcdef", Max32, Max32, ""},
        {"count past the end", "abcdef", 3, 100, "cdef"},
        {"count exactly to the end", "abcdef", 3, 4, "cdef"},
        {"largest count", "abcdef", 3, Max32, "cdef"},
        {"count 0", "abcdef", 2, 0, ""},
        {"negative count", "abcdef", 2, -1, ""},
        {"most negative count", "abcdef", 2, Min32, ""},
        {"negative index and negative count", "abcdef", -1, -1, ""},
        {"empty text", "", 1, 5, ""},
        {"empty text, index 0", "", 0, Max32, ""},
        {"empty text, negative index", "", Min32, 1, ""},
        {"full text, last position", full, 255, 1, full.substr(254)},
        {"full text, index 256", full, 256, 1, ""},
        {"full text, whole", full, 1, 255, full},
        {"full text, index 0 and count 256", full, 0, 256, full},
    };
    for (const RangeCase& c : cases)
        for (std::uint8_t noise : NoiseBytes) {
            SCOPED_TRACE(testing::Message() << c.name << ", noise " << int{noise});
            const ShortText text = TextOf(c.text, noise);
            EXPECT_EQ(Bytes(SubText(text, c.index, c.count)), c.expected);
            EXPECT_EQ(Bytes(text), c.text);
        }
}

// An index below 1 is not raised as in SubText but makes the call do nothing, so index 0 with
// count 2 leaves abcdef whole. From an index within the text, the count is cut at the end and the
// characters behind the range move up to close the gap: index 2 with count 2 removes bc and gives
// adef.
TEST(DeleteRange, RemovesTheRangeThatLiesInTheText) {
    const std::string full = Letters(255);
    // In the last case the range covers 100 to 254, so exactly one character, the 255th, has to
    // move, to position 100. That is where a move that is one byte short would show.
    const RangeCase cases[] = {
        {"index 0 deletes nothing", "abcdef", 0, 2, "abcdef"},
        {"negative index deletes nothing", "abcdef", -1, 2, "abcdef"},
        {"most negative index deletes nothing", "abcdef", Min32, Max32, "abcdef"},
        {"count 0 deletes nothing", "abcdef", 2, 0, "abcdef"},
        {"negative count deletes nothing", "abcdef", 2, -1, "abcdef"},
        {"most negative count deletes nothing", "abcdef", 2, Min32, "abcdef"},
        {"index past the end deletes nothing", "abcdef", 7, 1, "abcdef"},
        {"largest index deletes nothing", "abcdef", Max32, Max32, "abcdef"},
        {"index 3, count past the end keeps 2", "abcdef", 3, 100, "ab"},
        {"index 3, largest count keeps 2", "abcdef", 3, Max32, "ab"},
        {"first character", "abcdef", 1, 1, "bcdef"},
        {"everything", "abcdef", 1, 6, ""},
        {"everything and more", "abcdef", 1, Max32, ""},
        {"last character", "abcdef", 6, 1, "abcde"},
        {"last character, large count", "abcdef", 6, 300, "abcde"},
        {"the middle", "abcdef", 2, 2, "adef"},
        {"empty text", "", 1, 1, ""},
        {"full text, last character", full, 255, 1, full.substr(0, 254)},
        {"full text, all but the last", full, 1, 254, full.substr(254)},
        {"full text, tail from 200", full, 200, 56, full.substr(0, 199)},
        {"full text, range ending at 254", full, 100, 155, full.substr(0, 99) + full.substr(254)},
    };
    for (const RangeCase& c : cases)
        for (std::uint8_t noise : NoiseBytes) {
            SCOPED_TRACE(testing::Message() << c.name << ", noise " << int{noise});
            // The text is made afresh for each noise byte because DeleteRange changes it in place.
            ShortText text = TextOf(c.text, noise);
            DeleteRange(text, c.index, c.count);
            EXPECT_EQ(Bytes(text), c.expected);
        }
}

struct EqualCase {
    const char* name;
    std::string a;
    std::string b;
    bool equal;
};

// The length is part of the comparison, so a followed by NUL differs from a alone, which a
// NUL-terminated compare would call equal. 0xE4 and 0xC4 lie as far apart as a letter's two cases
// and must still differ.
TEST(EqualText, SameLengthAndSameBytes) {
    const EqualCase cases[] = {
        {"same text", "abc", "abc", true},
        {"both empty", "", "", true},
        {"differ only in case", "abc", "aBc", false},
        {"one more character", "abc", "abcd", false},
        {"empty and not empty", "", "a", false},
        {"differ in the first byte", "xbc", "abc", false},
        {"differ in the last byte", "abx", "abc", false},
        {"high bytes 0x20 apart", "\xE4", "\xC4", false},
        {"a trailing NUL is a character", std::string("a\0", 2), "a", false},
        {"equal with NUL inside", std::string("a\0b", 3), std::string("a\0b", 3), true},
        {"full texts", Letters(255), Letters(255), true},
        {"full texts, last byte differs", Letters(255), Letters(254) + "!", false},
    };
    for (const EqualCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Different noise on either side: only the bytes up to the length may count.
        const ShortText a = TextOf(c.a, 0x00);
        const ShortText b = TextOf(c.b, 0xFF);
        EXPECT_EQ(EqualText(a, b), c.equal);
        // The swapped order catches a compare that goes by one side's length only: abc matches the
        // first three bytes of abcd.
        EXPECT_EQ(EqualText(b, a), c.equal);
    }
}

// The expected byte is looked up in two written-out alphabets, so it does not rest on the numeric
// distance between the cases.
TEST(UpperCaseChar, ChangesExactlyTheLettersAToZ) {
    const std::string lower = "abcdefghijklmnopqrstuvwxyz";
    const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The counter is an int because a std::uint8_t is never above 255 and the loop would not end.
    for (int byte = 0; byte <= 255; ++byte) {
        const auto c = static_cast<std::uint8_t>(byte);
        // A NUL byte is not found here, since find does not look at the string's terminator, so
        // byte 0 is expected unchanged.
        const std::size_t letter = lower.find(static_cast<char>(c));
        const auto expected =
            letter == std::string::npos ? c : static_cast<std::uint8_t>(upper[letter]);
        EXPECT_EQ(UpperCaseChar(c), expected) << "byte " << byte;
    }
}

// 0x60 and 0x7B enclose a to z, 0x40 and 0x5B enclose A to Z, so a range check that is off by one
// fails here. 0xE4 without its top bit would be 0x64, the letter d.
TEST(UpperCaseChar, BytesNextToTheLetters) {
    const struct {
        std::uint8_t in;
        std::uint8_t out;
    } cases[] = {{0x61, 0x41}, {0x7A, 0x5A}, {0x60, 0x60}, {0x7B, 0x7B}, {0x40, 0x40},
                 {0x5B, 0x5B}, {0x00, 0x00}, {0xE4, 0xE4}, {0xFF, 0xFF}, {0x80, 0x80}};
    for (const auto& c : cases)
        EXPECT_EQ(UpperCaseChar(c.in), c.out) << "byte " << int{c.in};
}

// 255 characters for a constant at the limit of what a text holds.
struct LongChars {
    // One more than 255 for the closing NUL, the shape of a string literal of that length.
    char data[256];
};
constexpr LongChars MakeLongChars() {
    // The braces set all 256 bytes to zero and the loop fills 0 to 254, which leaves data[255] as
    // the NUL. The letters run from A to Z and start over, as the later comparison with
    // Letters(255) expects.
    LongChars made{};
    for (int i = 0; i < 255; ++i)
        made.data[i] = static_cast<char>('A' + i % 26);
    return made;
}
constexpr LongChars longChars = MakeLongChars();

// Declaring the texts constexpr makes the compiler evaluate Literal, so a Literal that could only
// run later would not build.
TEST(Literal, IsATextMadeAtCompileTime) {
    constexpr ShortText empty = Literal("");
    constexpr ShortText idle = Literal("i'm not playing anything..");
    // The length follows from the size of the array and not from the first NUL: the literal takes
    // 4 bytes with its terminator and gives 3 characters.
    constexpr ShortText withNul = Literal("a\0b");
    constexpr ShortText high = Literal("\xE4\xFF");
    constexpr ShortText full = Literal(longChars.data);
    static_assert(empty.length == 0);
    static_assert(idle.length == 26);
    static_assert(full.length == 255);
    EXPECT_EQ(Bytes(empty), "");
    EXPECT_EQ(Bytes(idle), "i'm not playing anything..");
    EXPECT_EQ(Bytes(withNul), std::string("a\0b", 3));
    EXPECT_EQ(Bytes(high), "\xE4\xFF");
    EXPECT_EQ(Bytes(full), Letters(255));
}

} // namespace
