#include "standin/record_source.h"

#include "standin/small_file.h"

std::string ReadRecordFile(const std::string& file) {
    return ReadSmallFile("--record", file, MostFixedReplyBytes).bytes;
}
