#include "text/short_text.h"

namespace {

int32_t Smaller(int32_t a, int32_t b) {
    return a < b ? a : b;
}

// Plain loops over at most 255 bytes: the C library's string functions would each cost the tool a
// symbol lookup at start-up, more than they save. The copies run forwards, which is right for the
// one overlap that occurs, a text assigned to itself.
void CopyBytes(uint8_t* to, const uint8_t* from, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        to[i] = from[i];
}

} // namespace

ShortText FromNulText(const void* area, size_t size) {
    const size_t scanned = size < ShortTextCapacity ? size : ShortTextCapacity;
    const auto* bytes = static_cast<const uint8_t*>(area);
    ShortText made;
    size_t count = 0;
    for (; count < scanned && bytes[count] != 0; ++count)
        made.characters[count] = bytes[count];
    made.length = static_cast<uint8_t>(count);
    return made;
}

void AssignBounded(const ShortText& source, ShortText& destination, int32_t maximum) {
    if (maximum < 0)
        maximum = 0;
    const int32_t kept = Smaller(source.length, Smaller(maximum, ShortTextCapacity));
    CopyBytes(destination.characters, source.characters, kept);
    destination.length = static_cast<uint8_t>(kept);
}

ShortText Concatenate(const ShortText& left, const ShortText& right) {
    ShortText made = left;
    const int32_t taken = Smaller(right.length, ShortTextCapacity - left.length);
    CopyBytes(made.characters + left.length, right.characters, taken);
    made.length = static_cast<uint8_t>(left.length + taken);
    return made;
}

ShortText SubText(const ShortText& text, int32_t index, int32_t count) {
    if (index < 1)
        index = 1;
    if (index > text.length || count < 0)
        return ShortText{};
    const int32_t available = text.length - index + 1;
    ShortText made;
    made.length = static_cast<uint8_t>(Smaller(available, count));
    CopyBytes(made.characters, text.characters + (index - 1), made.length);
    return made;
}

void DeleteRange(ShortText& text, int32_t index, int32_t count) {
    if (count <= 0 || index <= 0)
        return;
    // index + count may pass the 32-bit range: such a tail starts past any text, so it is empty.
    const int64_t tailStart = int64_t{index} + count;
    const ShortText tail = tailStart > ShortTextCapacity
                               ? ShortText{}
                               : SubText(text, static_cast<int32_t>(tailStart), ShortTextCapacity);
    AssignBounded(Concatenate(SubText(text, 1, index - 1), tail), text, ShortTextCapacity);
}

bool EqualText(const ShortText& a, const ShortText& b) {
    if (a.length != b.length)
        return false;
    for (int32_t i = 0; i < a.length; ++i)
        if (a.characters[i] != b.characters[i])
            return false;
    return true;
}

uint8_t UpperCaseChar(uint8_t character) {
    return character >= 0x61 && character <= 0x7A ? static_cast<uint8_t>(character - 0x20)
                                                  : character;
}
