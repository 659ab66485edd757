/*
 * Splits a text at its last separator, and compares texts with only the letters a to z folded to
 * upper case.
 */
#include "text/text_procedures.h"

#include "text/text_chain.h"

ShortText CutAfterLast(uint8_t separator, ShortText& source) {
    const int32_t length = TextLength(source);
    int32_t position = length;
    while (position >= 1 && CharAt(source, position) != separator)
        --position;
    if (position == 0) {
        ShortText whole;
        AssignChain(whole, source);
        source = ShortText{};
        return whole;
    }
    // Taken before the deletion shortens source. With a\b\c the separator is at position 4, so
    // this gives c and source keeps a\b.
    ShortText after = SubText(source, position + 1, length);
    DeleteRange(source, position, length);
    return after;
}

ShortText UpperCaseCopy(ShortText text) {
    const int32_t length = TextLength(text);
    for (int32_t position = 1; position <= length; ++position)
        text.characters[position - 1] = UpperCaseChar(CharAt(text, position));
    return text;
}

bool EqualIgnoreCase(ShortText a, ShortText b) {
    const ShortText upperA = UpperCaseCopy(a);
    return EqualText(upperA, UpperCaseCopy(b));
}
