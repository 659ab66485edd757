// What a player's xesam:url becomes: a local path, decoded only where the URL is well-formed
// percent-encoding, or a stream's address; the files a case says exist settle a URL that reads
// both ways.
#include <gtest/gtest.h>

#include <set>

#include "standin/sources/mpris/player_url.h"

namespace {

const std::set<std::string>* existing = nullptr;

bool ExistsInCase(const std::string& path) {
    return existing->count(path) > 0;
}

struct UrlCase {
    const char* url;
    std::set<std::string> files; // the files that exist
    std::string path;
    PathKind kind;
};

TEST(PlayerUrl, ThePlaceEachUrlNames) {
    constexpr PathKind file = PathKind::LinuxPath;
    constexpr PathKind stream = PathKind::StreamUrl;
    const UrlCase cases[] = {
        // Well-formed: decoded.
        {"file:///music/a.flac", {}, "/music/a.flac", file},
        {"file:///music/caf%C3%A9%20%231.flac", {}, "/music/caf\xC3\xA9 #1.flac", file},
        {"file:///m/Who%3F%20Me.flac", {}, "/m/Who? Me.flac", file},
        {"file:///m/AC%5CDC.flac", {}, "/m/AC\\DC.flac", file},
        {"file:///m/a%2Fb", {}, "/m/a/b", file},
        {"file:///m/Hits%21", {}, "/m/Hits!", file},
        {"file:///m/%e2%99%aa", {}, "/m/\xE2\x99\xAA", file},
        {"file://localhost/music/a.flac", {}, "/music/a.flac", file},
        {"FILE:///music/a.flac", {}, "/music/a.flac", file},
        {"file:///m/it's(1)+[x].flac", {}, "/m/it's(1)+[x].flac", file},
        // Not well-formed: the path as it stands, nothing cut at '?' or '#'.
        {"file:///music/Who? Me.flac", {}, "/music/Who? Me.flac", file},
        {"file:///music/a#b.flac", {}, "/music/a#b.flac", file},
        {"file:///music/Track %41.flac", {}, "/music/Track %41.flac", file},
        {"file:///music/#1 Hits/01 Intro.flac", {}, "/music/#1 Hits/01 Intro.flac", file},
        {"file:///m/a.flac?x=1#y", {}, "/m/a.flac?x=1#y", file},
        {"file:///m/100%25%2", {}, "/m/100%25%2", file},
        {"file:///m/%zz%4", {}, "/m/%zz%4", file},
        {"file:///m/caf\xC3\xA9%41.flac", {}, "/m/caf\xC3\xA9%41.flac", file},
        {"file:///m/AC\\DC%41.flac", {}, "/m/AC\\DC%41.flac", file},
        // Both readings possible: the one that names a file, the decoded one else.
        {"file:///m/Track%41.flac", {}, "/m/TrackA.flac", file},
        {"file:///m/Track%41.flac", {"/m/Track%41.flac"}, "/m/Track%41.flac", file},
        {"file:///m/Track%41.flac", {"/m/TrackA.flac"}, "/m/TrackA.flac", file},
        {"file:///m/Track%41.flac", {"/m/TrackA.flac", "/m/Track%41.flac"}, "/m/TrackA.flac", file},
        // No scheme: a path as it stands, absolute or relative (MPD's own names).
        {"/music/a%41.flac", {}, "/music/a%41.flac", file},
        {"#1 Hits/01 Intro.flac", {}, "#1 Hits/01 Intro.flac", file},
        {"Who? Me.flac", {}, "Who? Me.flac", file},
        // Any other URL: a stream's address as it stands.
        {"file://otherhost/music/a.flac", {}, "file://otherhost/music/a.flac", stream},
        {"file:/music/a.flac", {}, "file:/music/a.flac", stream},
        {"file://", {}, "file://", stream},
        {"http://127.0.0.1/a%41.flac?x#y", {}, "http://127.0.0.1/a%41.flac?x#y", stream},
    };
    for (const UrlCase& c : cases) {
        existing = &c.files;
        const UrlPath place = PathOfUrl(c.url, ExistsInCase);
        EXPECT_EQ(place.path, c.path) << c.url;
        EXPECT_EQ(place.kind, c.kind) << c.url;
    }
}

TEST(PlayerUrl, AFileThatExistsIsFoundOnDisk) {
    EXPECT_TRUE(IsExistingFile("/"));
    EXPECT_FALSE(IsExistingFile("/nonexistent-folder-of-no-one/x"));
}

} // namespace
