// Chains of parts: the first 255 characters of all parts, assigned when the chain is complete.
#include "text/text_chain.h"

#include "support/letters.h"
#include "support/text_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Calls the chain with as many parts as the case has, as the tool writes them.
void Chain(ShortText& destination, const std::vector<ShortText>& p) {
    // The number of arguments is fixed when the code is compiled, so each number of parts needs
    // its own call. A new case with more than five parts needs a new branch here.
    switch (p.size()) {
    case 1:
        AssignChain(destination, p[0]);
        break;
    case 2:
        AssignChain(destination, p[0], p[1]);
        break;
    case 3:
        AssignChain(destination, p[0], p[1], p[2]);
        break;
    case 4:
        AssignChain(destination, p[0], p[1], p[2], p[3]);
        break;
    case 5:
        AssignChain(destination, p[0], p[1], p[2], p[3], p[4]);
        break;
    default:
        // FAIL returns from this function only. The caller goes on to compare a destination that
        // was not assigned.
        FAIL() << "no chain of " << p.size() << " parts";
    }
}

struct ChainCase {
    const char* name;
    std::vector<std::string> parts;
    std::string expected;
};

// Parts are taken in order until 255 characters are reached. An opening parenthesis leaves room
// for 254 of 255 letters, and the closing one is lost. After 100 and 100 the third part gives its
// first 55.
TEST(AssignChain, KeepsTheFirst255CharactersOfAllParts) {
    const ChainCase cases[] = {
        {"one part", {"abc"}, "abc"},
        {"one full part", {Letters(255)}, Letters(255)},
        {"short parts", {"a", "b", "c", "d", "e"}, "abcde"},
        {"parenthesised full text loses its end",
         {"(", Letters(255), ")"},
         std::string("(") + Letters(254)},
        {"exactly 255",
         {Letters(100), Letters(100, 'a'), Letters(55)},
         Letters(100) + Letters(100, 'a') + Letters(55)},
        {"crossing part is cut",
         {Letters(100), Letters(100, 'a'), Letters(100)},
         Letters(100) + Letters(100, 'a') + Letters(55)},
        {"parts after 255 add nothing", {Letters(255), "x", "y", "z"}, Letters(255)},
        {"crossing at the second part",
         {Letters(200), Letters(100, 'a'), "tail"},
         Letters(200) + Letters(55, 'a')},
        {"empty parts", {"", "ab", "", "c", ""}, "abc"},
        {"all empty", {"", ""}, ""},
    };
    for (const ChainCase& c : cases)
        for (std::uint8_t noise : NoiseBytes) {
            SCOPED_TRACE(testing::Message() << c.name << ", noise " << int{noise});
            std::vector<ShortText> parts;
            for (const std::string& part : c.parts)
                parts.push_back(TextOf(part, noise));
            // The destination starts full, so characters that survive from the old value, or parts
            // appended to it, would show in the result.
            ShortText destination = TextOf(Letters(255, 'a'), noise);
            Chain(destination, parts);
            EXPECT_EQ(Bytes(destination), c.expected);
        }
}

TEST(AssignChain, DestinationMayBeAmongItsParts) {
    ShortText text = TextOf("abc");
    // The text is read as the second and fourth part and is also the target. Writing the parts
    // straight into it would put < over the a before abc had been read.
    AssignChain(text, Literal("<"), text, Literal(">"), text);
    EXPECT_EQ(Bytes(text), "<abc>abc");

    text = TextOf(Letters(200));
    // Both parts must be the old 200 characters: the first goes in whole, the second gives 55.
    AssignChain(text, text, text);
    EXPECT_EQ(Bytes(text), Letters(200) + Letters(55));

    text = TextOf("path");
    AssignChain(text, Literal("("), text, Literal(")"));
    EXPECT_EQ(Bytes(text), "(path)");

    // A shorter result replaces a longer old value completely.
    text = TextOf(Letters(255));
    AssignChain(text, Literal("x"));
    EXPECT_EQ(Bytes(text), "x");
}

} // namespace
