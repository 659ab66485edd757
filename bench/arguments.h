// How the bench's measuring programs read the numbers of their command lines.
#pragma once

#include <optional>

// The whole number `text` names, within [least, most]; nothing otherwise.
std::optional<long> NumberIn(const char* text, long least, long most);
