// Display columns of a shown text, by utf8proc's character widths and grapheme clusters: a wide
// (East Asian or emoji) character is two columns, a combining mark none, and a cluster (a letter
// and its marks, an emoji sequence joined by ZWJ, a flag) is cut or scrolled only whole. A
// cluster is as wide as its widest character.
#pragma once

#include <cstddef>
#include <string_view>

#include "follow/text_buffer.h"

// What separates the end of a scrolling text from its start coming round again.
inline constexpr std::string_view ScrollGap = "   ";
// What ends a text cut to its width: one column.
inline constexpr std::string_view CutMark = "\xE2\x80\xA6"; // …

std::size_t DisplayWidth(std::string_view shown);
// Appends `shown` if it is at most `columns` wide; else its longest start of whole clusters that
// leaves a column for CutMark, and CutMark (nothing at all for 0 columns).
void AppendCutToWidth(TextBuffer& out, std::string_view shown, std::size_t columns);
// The steps of one round of scrolling `shown`: its clusters and ScrollGap's.
std::size_t ScrollSteps(std::string_view shown);
// Appends exactly `columns` columns: `shown` padded with spaces where it fits; else the window
// that starts `step` clusters (modulo ScrollSteps) into `shown` followed by ScrollGap, going
// round, a wide cluster that would pass the window's end replaced by spaces.
void AppendScrollWindow(TextBuffer& out, std::string_view shown, std::size_t columns,
                        std::size_t step);
