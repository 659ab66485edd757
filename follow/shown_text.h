// What a player sent, made fit to be shown on one line of a bar: valid UTF-8 with no control
// characters, whatever bytes came.
#pragma once

#include <string_view>

#include "follow/text_buffer.h"

// Appends `raw` character by character: each byte that does not start a valid UTF-8 character
// (a stray continuation, an overlong form, a surrogate, a code point past U+10FFFF, a sequence
// cut short) becomes U+FFFD, one for each such byte; each C0 control (0x00-0x1F) becomes its
// picture U+2400-U+241F and DEL U+2421, as the stand-in's record shows them, so that no LF, CR
// or ESC reaches the bar. Stops at the first character that does not fit.
void AppendShown(TextBuffer& out, std::string_view raw);
// True if `text` is valid UTF-8 with no C0 control and no DEL: a text of our own user's
// (a template, an --idle text) that can be shown as it is.
bool IsShowable(std::string_view text);
// The number of bytes of the UTF-8 character whose first byte is `lead`, in a text known valid.
std::size_t CharacterBytes(unsigned char lead);
