/*
 * Decides whether a player's URL text names a local file or a stream, and in which spelling.
 * PathOfUrl sorts by scheme first; for a file URL, LocalPart strips scheme and host, then
 * LocalPath chooses between the raw and the decoded text. The disk is consulted only when those
 * two readings differ, through the `exists` function the caller may replace.
 */
#include "standin/sources/mpris/player_url.h"

#include <algorithm>

#include <sys/stat.h>

#include "standin/record/url_scheme.h"

namespace {

constexpr std::string_view FileScheme = "file:";

int HexValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

bool IsEscape(std::string_view text, std::size_t at) {
    // The length is tested before the digits are read, so a '%' with fewer than two characters
    // after it is no escape and nothing past the end is touched.
    return text[at] == '%' && at + 2 < text.size() && HexValue(text[at + 1]) >= 0 &&
           HexValue(text[at + 2]) >= 0;
}

// A character a URL's path may hold as it is (RFC 3986: unreserved, sub-delims, ':', '@', '/').
bool IsPathCharacter(char c) {
    constexpr std::string_view marks = "-._~!$&'()*+,;=:@/";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           marks.find(c) != std::string_view::npos;
}

bool IsWellFormedPath(std::string_view text) {
    // The loop need not jump over an escape's two digits, as they are path characters themselves.
    for (std::size_t at = 0; at < text.size(); ++at)
        if (!IsPathCharacter(text[at]) && !IsEscape(text, at))
            return false;
    return true;
}

// Each %XX as its byte; the text must be well-formed.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (IsEscape(text, at)) {
            // "%41" gives 4 * 16 + 1 = 65, the byte 'A'.
            out += static_cast<char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
            // With the loop's own step this passes the whole escape, so nothing is decoded twice:
            // "%2541" becomes "%41", not "A".
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

bool StartsWithFileScheme(std::string_view url) {
    return url.size() >= FileScheme.size() &&
           std::equal(FileScheme.begin(), FileScheme.end(), url.begin(), [](char want, char c) {
               return want == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
           });
}

// The path of file://[localhost]/..., as it stands; empty for any other form of file URL.
std::string_view LocalPart(std::string_view url) {
    std::string_view rest = url.substr(FileScheme.size());
    if (rest.substr(0, 2) != "//")
        return {};
    rest.remove_prefix(2);
    // The slash ends the host and stays in the result, so a local part is never empty and an empty
    // view can only mean that the form was refused.
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return {};
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost")
        return {};
    return rest.substr(slash);
}

std::string LocalPath(std::string_view text, FileExists exists) {
    if (!IsWellFormedPath(text))
        return std::string(text);
    std::string decoded = PercentDecoded(text);
    // A name such as "Track %41.flac" sent unencoded reads as "Track A.flac" decoded.
    if (decoded != text && !exists(decoded) && exists(std::string(text)))
        return std::string(text);
    return decoded;
}

} // namespace

bool IsExistingFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

UrlPath PathOfUrl(std::string_view url, FileExists exists) {
    if (StartsWithFileScheme(url)) {
        const std::string_view local = LocalPart(url);
        if (local.empty())
            return {std::string(url), PathKind::StreamUrl};
        return {LocalPath(local, exists), PathKind::LinuxPath};
    }
    if (HasUrlScheme(url))
        return {std::string(url), PathKind::StreamUrl};
    return {std::string(url), PathKind::LinuxPath};
}
