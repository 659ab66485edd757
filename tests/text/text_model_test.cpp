// Every text operation held against a small model on byte strings, over random texts and index
// and count arguments drawn to land on the clamping edges.
#include "text/text_chain.h"
#include "text/text_procedures.h"

#include "support/text_model.h"
#include "support/text_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

class RandomTexts {
  public:
    explicit RandomTexts(std::uint32_t seed) : random(seed) {}

    std::uint32_t Below(std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
    }

    // Bytes that matter to some operation, often; any byte sometimes.
    char Byte() {
        static const char interesting[] = {'\\',   '/',    'a',    'z', 'A',  'Z',
                                           '`',    '{',    '@',    '[', '\0', '\xE4',
                                           '\xC4', '\xFF', '\x80', '0', ':'};
        if (Below(4) == 0)
            return static_cast<char>(Below(256));
        return interesting[Below(sizeof interesting)];
    }

    std::size_t Length(std::size_t limit = 255) {
        static const std::size_t edges[] = {0,  1,   2,   3,   55,  56,  91, 92,
                                            93, 127, 128, 200, 253, 254, 255};
        const std::size_t n = Below(2) ? edges[Below(std::size(edges))] : Below(256);
        return std::min(n, limit);
    }

    std::string Bytes(std::size_t length) {
        std::string made;
        for (std::size_t i = 0; i < length; ++i)
            made += Byte();
        return made;
    }

    std::string Text() { return Bytes(Length()); }

    // A text holding `bytes`, with random noise past its length.
    ShortText Value(const std::string& bytes) {
        ShortText made = TextOf(bytes);
        for (std::size_t i = bytes.size(); i < sizeof made.characters; ++i)
            made.characters[i] = static_cast<std::uint8_t>(Byte());
        return made;
    }

    // An index or count near an edge of a text of `length` characters, or anywhere.
    std::int32_t Argument(std::size_t length) {
        const auto n = static_cast<std::int32_t>(length);
        const std::int32_t min = std::numeric_limits<std::int32_t>::min();
        const std::int32_t max = std::numeric_limits<std::int32_t>::max();
        const std::int32_t edges[] = {min, min + 1, -256,  -1,  0,   1,   2,       n - 1,
                                      n,   n + 1,   n + 2, 254, 255, 256, max - 1, max};
        if (Below(3) == 0)
            return static_cast<std::int32_t>(Below(262)) - 3;
        return edges[Below(std::size(edges))];
    }

  private:
    std::mt19937 random;
};

TEST(TextModel, OperationsAgreeWithTheModel) {
    RandomTexts draw(20240611);
    for (int round = 0; round < 4000; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::string a = draw.Text();
        const std::string b = draw.Text();
        const ShortText ta = draw.Value(a);
        const ShortText tb = draw.Value(b);

        {
            // An area of up to 300 bytes, with or without a NUL in it.
            std::string area = draw.Bytes(draw.Below(301));
            if (draw.Below(2))
                area.erase(std::remove(area.begin(), area.end(), '\0'), area.end());
            std::string buffer = area + std::string(8, 'x'); // bytes past the area, no NUL
            EXPECT_EQ(Bytes(FromNulText(buffer.data(), area.size())), model::FromNul(area))
                << "FromNulText of " << area.size() << " bytes";
        }
        {
            const std::int32_t maximum = draw.Argument(a.size());
            ShortText destination = draw.Value(draw.Text());
            AssignBounded(ta, destination, maximum);
            EXPECT_EQ(Bytes(destination), model::Assign(a, maximum)) << "maximum " << maximum;
        }
        EXPECT_EQ(Bytes(Concatenate(ta, tb)), model::Concatenate(a, b));
        {
            const std::int32_t index = draw.Argument(a.size());
            const std::int32_t count = draw.Argument(a.size());
            EXPECT_EQ(Bytes(SubText(ta, index, count)), model::Sub(a, index, count))
                << "SubText " << index << ", " << count;
            ShortText changed = ta;
            DeleteRange(changed, index, count);
            EXPECT_EQ(Bytes(changed), model::Delete(a, index, count))
                << "DeleteRange " << index << ", " << count;
        }
        {
            // Equal pairs must be drawn on purpose: two random texts almost never match.
            const std::string c = draw.Below(2) ? a : model::Upper(a);
            const ShortText tc = draw.Value(c);
            EXPECT_EQ(EqualText(ta, tc), a == c);
            EXPECT_EQ(EqualText(ta, tb), a == b);
            EXPECT_EQ(EqualIgnoreCase(ta, tc), model::EqualIgnoreCase(a, c));
            EXPECT_EQ(EqualIgnoreCase(tc, tb), model::EqualIgnoreCase(c, b));
        }
        EXPECT_EQ(Bytes(UpperCaseCopy(ta)), model::Upper(a));
        {
            const char separator = draw.Below(4) ? '\\' : draw.Byte();
            std::string modelSource = a;
            const std::string modelAfter = model::CutAfterLast(separator, modelSource);
            ShortText source = ta;
            const ShortText after = CutAfterLast(static_cast<std::uint8_t>(separator), source);
            EXPECT_EQ(Bytes(after), modelAfter) << "separator " << int{separator};
            EXPECT_EQ(Bytes(source), modelSource) << "separator " << int{separator};
        }
        {
            // A chain of three parts, any of which may be its own destination.
            ShortText destination = draw.Value(draw.Text());
            const std::string old = Bytes(destination);
            const ShortText* pool[] = {&ta, &tb, &destination};
            const std::string poolBytes[] = {a, b, old};
            const std::uint32_t i = draw.Below(3), j = draw.Below(3), k = draw.Below(3);
            AssignChain(destination, *pool[i], *pool[j], *pool[k]);
            EXPECT_EQ(Bytes(destination), model::Chain({poolBytes[i], poolBytes[j], poolBytes[k]}))
                << "chain of parts " << i << j << k;
        }
        // Operations that take texts as values leave them alone.
        ASSERT_EQ(Bytes(ta), a);
        ASSERT_EQ(Bytes(tb), b);
    }
}

} // namespace
