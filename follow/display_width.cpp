#include "follow/display_width.h"

#include <algorithm>

#include <utf8proc.h>

namespace {

struct Cluster {
    std::string_view bytes;
    std::size_t width = 0;
};

// Walks a text cluster by cluster.
struct ClusterWalk {
    std::string_view text;
    std::size_t at = 0;
    utf8proc_int32_t state = 0;
};

// The code point at `at` and its size; an invalid byte (not in a shown text) as U+FFFD, one byte.
utf8proc_int32_t CodeAt(std::string_view text, std::size_t at, std::size_t& size) {
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t got =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                         static_cast<utf8proc_ssize_t>(text.size() - at), &code);
    if (got <= 0) {
        size = 1;
        return 0xFFFD;
    }
    size = static_cast<std::size_t>(got);
    return code;
}

std::size_t CodeWidth(utf8proc_int32_t code) {
    const int width = utf8proc_charwidth(code);
    return width > 0 ? static_cast<std::size_t>(width) : 0;
}

// Two characters whose cluster is shown as one wide emoji, though each alone is narrow: a pair
// of regional indicators (a flag), or a character asked for its emoji form (VS16, U+FE0F).
bool MakesWideEmoji(utf8proc_int32_t previous, utf8proc_int32_t next) {
    constexpr utf8proc_int32_t EmojiPresentation = 0xFE0F;
    const auto regional = [](utf8proc_int32_t code) {
        return utf8proc_get_property(code)->boundclass == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR;
    };
    return next == EmojiPresentation || (regional(previous) && regional(next));
}

// A printable ASCII character followed by another (or by the end) is a cluster of its own, one
// column wide, by the rules of every Unicode version: most of a bar's text takes this road
// without a look at the tables.
bool IsPlainAscii(std::string_view text, std::size_t at) {
    return at < text.size() && text[at] >= 0x20 && text[at] < 0x7F;
}

bool NextCluster(ClusterWalk& walk, Cluster& cluster) {
    if (walk.at >= walk.text.size())
        return false;
    const std::size_t start = walk.at;
    if (walk.state == 0 && IsPlainAscii(walk.text, start) &&
        (start + 1 == walk.text.size() || IsPlainAscii(walk.text, start + 1))) {
        walk.at = start + 1;
        cluster = {walk.text.substr(start, 1), 1};
        return true;
    }
    std::size_t size = 0;
    utf8proc_int32_t previous = CodeAt(walk.text, walk.at, size);
    std::size_t width = CodeWidth(previous);
    walk.at += size;
    while (walk.at < walk.text.size()) {
        const utf8proc_int32_t next = CodeAt(walk.text, walk.at, size);
        if (utf8proc_grapheme_break_stateful(previous, next, &walk.state))
            break;
        const std::size_t emoji = MakesWideEmoji(previous, next) ? 2 : 0;
        width = std::max({width, CodeWidth(next), emoji});
        previous = next;
        walk.at += size;
    }
    walk.state = 0;
    cluster = {walk.text.substr(start, walk.at - start), width};
    return true;
}

void AppendSpaces(TextBuffer& out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        AppendWhole(out, " ");
}

// Appends clusters of `text` from the `skip`th on while they fit in `left` columns; gives
// false once one does not fit, after padding its columns that are left.
bool AppendWhileFits(TextBuffer& out, std::string_view text, std::size_t& skip, std::size_t& left) {
    ClusterWalk walk{text};
    Cluster cluster;
    while (NextCluster(walk, cluster)) {
        if (skip > 0) {
            --skip;
            continue;
        }
        if (cluster.width > left) {
            AppendSpaces(out, left);
            left = 0;
            return false;
        }
        AppendWhole(out, cluster.bytes);
        left -= cluster.width;
        if (left == 0)
            return false;
    }
    return true;
}

} // namespace

std::size_t DisplayWidth(std::string_view shown) {
    ClusterWalk walk{shown};
    Cluster cluster;
    std::size_t width = 0;
    while (NextCluster(walk, cluster))
        width += cluster.width;
    return width;
}

void AppendCutToWidth(TextBuffer& out, std::string_view shown, std::size_t columns) {
    if (DisplayWidth(shown) <= columns) {
        AppendWhole(out, shown);
        return;
    }
    if (columns == 0)
        return;
    ClusterWalk walk{shown};
    Cluster cluster;
    std::size_t used = 0;
    while (NextCluster(walk, cluster) && used + cluster.width < columns) {
        AppendWhole(out, cluster.bytes);
        used += cluster.width;
    }
    AppendWhole(out, CutMark);
}

std::size_t ScrollSteps(std::string_view shown) {
    std::size_t steps = 0;
    for (const std::string_view part : {shown, ScrollGap}) {
        ClusterWalk walk{part};
        Cluster cluster;
        while (NextCluster(walk, cluster))
            ++steps;
    }
    return steps;
}

void AppendScrollWindow(TextBuffer& out, std::string_view shown, std::size_t columns,
                        std::size_t step) {
    const std::size_t width = DisplayWidth(shown);
    if (width <= columns) {
        AppendWhole(out, shown);
        AppendSpaces(out, columns - width);
        return;
    }
    std::size_t skip = step % ScrollSteps(shown);
    std::size_t left = columns;
    // Round and round until the window is full: the text is wider than it, so twice will do.
    for (int round = 0; round < 2 && left > 0; ++round) {
        if (!AppendWhileFits(out, shown, skip, left))
            break;
        if (!AppendWhileFits(out, ScrollGap, skip, left))
            break;
    }
    AppendSpaces(out, left);
}
