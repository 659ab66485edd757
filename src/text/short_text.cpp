#include "text/short_text.h"

#include <cstring>

namespace {

std::int32_t Smaller(std::int32_t a, std::int32_t b) { return a < b ? a : b; }

} // namespace

ShortText FromNulText(const void* area, std::size_t size) {
    const std::size_t scanned = size < ShortTextCapacity ? size : ShortTextCapacity;
    const auto* bytes = static_cast<const std::uint8_t*>(area);
    const void* nul = std::memchr(bytes, 0, scanned);
    const std::size_t count = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes)
                                  : scanned;
    ShortText made;
    made.length = static_cast<std::uint8_t>(count);
    std::memcpy(made.characters, bytes, count);
    return made;
}

void AssignBounded(const ShortText& source, ShortText& destination, std::int32_t maximum) {
    if (maximum < 0)
        maximum = 0;
    const std::int32_t kept = Smaller(source.length, Smaller(maximum, ShortTextCapacity));
    std::memmove(destination.characters, source.characters, static_cast<std::size_t>(kept));
    destination.length = static_cast<std::uint8_t>(kept);
}

ShortText Concatenate(const ShortText& left, const ShortText& right) {
    ShortText made = left;
    const std::int32_t taken = Smaller(right.length, ShortTextCapacity - left.length);
    std::memcpy(made.characters + left.length, right.characters, static_cast<std::size_t>(taken));
    made.length = static_cast<std::uint8_t>(left.length + taken);
    return made;
}

ShortText SubText(const ShortText& text, std::int32_t index, std::int32_t count) {
    if (index < 1)
        index = 1;
    if (index > text.length || count < 0)
        return ShortText{};
    const std::int32_t available = text.length - index + 1;
    ShortText made;
    made.length = static_cast<std::uint8_t>(Smaller(available, count));
    std::memcpy(made.characters, text.characters + (index - 1), made.length);
    return made;
}

void DeleteRange(ShortText& text, std::int32_t index, std::int32_t count) {
    if (count <= 0 || index <= 0)
        return;
    // index + count may pass the 32-bit range: such a tail starts past any text, so it is empty.
    const std::int64_t tailStart = std::int64_t{index} + count;
    const ShortText tail = tailStart > ShortTextCapacity
                               ? ShortText{}
                               : SubText(text, static_cast<std::int32_t>(tailStart), ShortTextCapacity);
    AssignBounded(Concatenate(SubText(text, 1, index - 1), tail), text, ShortTextCapacity);
}

bool EqualText(const ShortText& a, const ShortText& b) {
    return a.length == b.length && std::memcmp(a.characters, b.characters, a.length) == 0;
}

std::uint8_t UpperCaseChar(std::uint8_t character) {
    return character >= 0x61 && character <= 0x7A ? static_cast<std::uint8_t>(character - 0x20)
                                                   : character;
}
