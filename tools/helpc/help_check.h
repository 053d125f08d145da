// Checks a binary help file against every limit of the format, naming each violation with its
// topic, page and byte offset in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace helpc {

struct Violation {
    int topic;           // -1: the file header
    int page;            // -1: the topic record
    std::int64_t offset; // byte offset in the file
    std::string message;
};

std::vector<Violation> check_help_file(const std::vector<std::uint8_t>& bytes);

// Whether bytes begin as a compiled help file does: a topic count from 1 to 101 and a topic
// table within the file. Text never does, since the count's high byte is 0.
bool looks_like_help_file(const std::vector<std::uint8_t>& bytes);

std::string format_violation(const std::string& file, const Violation& v);

} // namespace helpc
