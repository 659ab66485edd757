#include "standin/mpris_source.h"

namespace {

int HexValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// %XX as its byte; a '%' without two hex digits stays as it is.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size() && HexValue(text[index + 1]) >= 0 &&
            HexValue(text[index + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[index + 1]) * 16 + HexValue(text[index + 2]));
            index += 2;
        } else {
            out += text[index];
        }
    }
    return out;
}

} // namespace

std::optional<std::string> LocalPathOfUrl(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.substr(0, scheme.size()) != scheme)
        return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost")
        return std::nullopt;
    rest.remove_prefix(slash);
    // A query or fragment is no part of a file's path.
    return PercentDecoded(rest.substr(0, rest.find_first_of("?#")));
}

SongReport ReportOfMprisSong(const MprisSong& song) {
    SongReport report;
    report.title = song.title;
    for (const std::string& artist : song.artists) {
        if (artist.empty())
            continue;
        if (!report.artist.empty())
            report.artist += ", ";
        report.artist += artist;
    }
    if (const std::optional<std::string> local = LocalPathOfUrl(song.url)) {
        report.path = *local;
        report.pathKind = PathKind::LinuxPath;
    } else if (!song.url.empty() && song.url[0] == '/') {
        report.path = song.url; // a plain path, as some players send
        report.pathKind = PathKind::LinuxPath;
    } else {
        report.path = song.url;
        report.pathKind = PathKind::StreamUrl;
    }
    report.lengthText = ClockText(song.lengthMicroseconds.value_or(0) / 1000000);
    report.positionText = ClockText(song.positionMicroseconds / 1000000);
    return report;
}
