#include "standin/sources/mpris/mpris_song.h"

#include "standin/record/clock_text.h"
#include "standin/sources/mpris/player_url.h"

KnownSong KnownSongOfMpris(const MprisSong& song) {
    KnownSong report;
    report.title = song.title;
    for (const std::string& artist : song.artists) {
        if (artist.empty())
            continue;
        if (!report.artist.empty())
            report.artist += ", ";
        report.artist += artist;
    }
    UrlPlace place = PlaceOfUrl(song.url);
    report.path = std::move(place.path);
    report.pathKind = place.kind;
    report.lengthText = ClockText(song.lengthMicroseconds.value_or(0) / 1000000);
    report.positionText = ClockText(song.positionMicroseconds / 1000000);
    return report;
}
