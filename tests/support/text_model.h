// The rules of the text value, written a second time over std::string and apart from the tool's
// code: the text tests and the fuzzer hold every text operation against them. Texts are byte
// strings of at most 255 bytes; arguments are taken as 64-bit numbers, so nothing can wrap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace model {

inline constexpr std::int64_t Capacity = 255;

// The first `n` bytes, and never more than a text holds.
inline std::string Cut(std::string_view s, std::int64_t n) {
    return std::string(
        s.substr(0, static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, Capacity))));
}

// A text taken from an area: up to its first NUL or its end.
inline std::string FromNul(std::string_view area) {
    return Cut(area.substr(0, area.find('\0')), Capacity);
}

inline std::string Assign(const std::string& source, std::int64_t maximum) {
    return Cut(source, maximum);
}

inline std::string Concatenate(const std::string& left, const std::string& right) {
    return Cut(left + right, Capacity);
}

// All parts one after the other, as much of them as a text holds.
inline std::string Chain(std::initializer_list<std::string_view> parts) {
    std::string all;
    for (std::string_view part : parts)
        all += part;
    return Cut(all, Capacity);
}

// Positions count from 1; an index below 1 counts as 1, a count past the end stops there.
inline std::string Sub(const std::string& s, std::int64_t index, std::int64_t count) {
    const auto length = static_cast<std::int64_t>(s.size());
    index = std::max<std::int64_t>(index, 1);
    if (index > length)
        return "";
    count = std::clamp<std::int64_t>(count, 0, length - index + 1);
    return s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

// Only a range that starts inside the text deletes anything.
inline std::string Delete(const std::string& s, std::int64_t index, std::int64_t count) {
    const auto length = static_cast<std::int64_t>(s.size());
    if (count <= 0 || index <= 0 || index > length)
        return s;
    const std::int64_t end = std::min(index - 1 + count, length); // positions index..end go
    return s.substr(0, static_cast<std::size_t>(index - 1)) +
           s.substr(static_cast<std::size_t>(end));
}

// a..z become A..Z; every other byte stays.
inline std::uint8_t Upper(std::uint8_t c) {
    static constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
    const std::size_t at = lower.find(static_cast<char>(c));
    return at == std::string_view::npos ? c : static_cast<std::uint8_t>('A' + at);
}

inline std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(Upper(static_cast<std::uint8_t>(c)));
    return s;
}

inline bool EqualIgnoreCase(const std::string& a, const std::string& b) {
    return Upper(a) == Upper(b);
}

// Gives the part after the last separator; `source` keeps the part before it (nothing when it
// has no separator).
inline std::string CutAfterLast(char separator, std::string& source) {
    const std::size_t at = source.rfind(separator);
    std::string after = at == std::string::npos ? source : source.substr(at + 1);
    source = at == std::string::npos ? "" : source.substr(0, at);
    return after;
}

} // namespace model
