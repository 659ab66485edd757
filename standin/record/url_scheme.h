// Telling a stream's address from a file's path.
#pragma once

#include <string_view>

// True for "scheme://...", the form of a stream's address (RFC 3986 scheme characters).
bool HasUrlScheme(std::string_view path);
