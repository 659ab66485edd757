// What a player's xesam:url names. Players send a local file's URL percent-encoded (as the URL
// standard says) or as the path stands (as some bridges do), and some send a bare path.
#pragma once

#include <string>
#include <string_view>

#include "standin/record/status_record.h"

// A file's path, or a stream's address as it stands.
struct UrlPath {
    std::string path;
    PathKind kind = PathKind::StreamUrl;
};

using FileExists = bool (*)(const std::string& path);
bool IsExistingFile(const std::string& path);

// The path a xesam:url names:
//  - file:// (empty or localhost host): the local path. Text that is well-formed
//    percent-encoding is decoded; any other (a space, a raw '#' or '?', a '%' without two hex
//    digits, bytes outside ASCII) is the path as it stands. Nothing is cut at '?' or '#'. When
//    both readings differ, the one that names an existing file wins, the decoded one else;
//  - any other URL (a scheme and "://", or "file:" of any other form): a stream, as it stands;
//  - a text without a scheme: a path, as it stands.
UrlPath PathOfUrl(std::string_view url, FileExists exists = IsExistingFile);
