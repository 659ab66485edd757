// The tool's own text procedures, built on the operations of the text value.
#pragma once

#include "text/short_text.h"

// Gives the part of `source` after its last `separator` and shortens `source` to the part before
// it; with no separator, gives all of `source` and leaves it empty.
ShortText CutAfterLast(uint8_t separator, ShortText& source);
ShortText UpperCaseCopy(ShortText text);
bool EqualIgnoreCase(ShortText a, ShortText b);
