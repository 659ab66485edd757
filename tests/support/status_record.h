// The player's status record as it goes over the wire, built byte by byte for the tests, at the
// offsets the wire's description gives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "player_wire.h"

// The record's texts, each put at its field's start with no NUL of its own.
struct RecordTexts {
    std::string filePath;
    std::string firstTag;
    std::string secondTag;
    std::string lengthText;
    std::string positionText;
};

// Puts the bytes at `offset` as they are, no NUL added; the record grows with zeros when needed.
inline void PutBytes(std::string& record, std::size_t offset, std::string_view bytes) {
    if (record.size() < offset + bytes.size())
        record.resize(offset + bytes.size(), '\0');
    record.replace(offset, bytes.size(), bytes);
}

// A whole record, all zero but for the texts: a text shorter than its field ends at the zeros
// after it, one that fills its field runs on into the next.
inline std::string RecordOf(const RecordTexts& texts) {
    std::string record(PlayerRecordSize, '\0');
    PutBytes(record, FilePathAt, texts.filePath);
    PutBytes(record, FirstTagAt, texts.firstTag);
    PutBytes(record, SecondTagAt, texts.secondTag);
    PutBytes(record, LengthTextAt, texts.lengthText);
    PutBytes(record, PositionTextAt, texts.positionText);
    return record;
}

// `count` bytes, none of them NUL or backslash, that change from each position to the next.
inline std::string NoNulBytes(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        char byte = static_cast<char>(0x21 + i % 0x5D); // '!' .. '}'
        bytes += byte == '\\' ? '~' : byte;
    }
    return bytes;
}
