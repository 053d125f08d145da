// The binary help file as the help compiler writes and reads it: little-endian words, the topic
// table, topic records with their page tables, and pages of text and link targets.
#pragma once

#include "help_source.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace helpc {

// Lays out the topics one after the other behind the topic table; line ends become LF CR.
// A topic number the source leaves out points at the end of the file, where nothing is.
std::vector<std::uint8_t> encode_help_file(const HelpSource& source);

// Reads a help file back into the model: each topic the table holds, each page, its lines and
// targets. Notes what the model cannot carry (stray bytes, odd line ends) in warnings. False
// with *err when the file's structure cannot be read.
bool decode_help_file(const std::vector<std::uint8_t>& bytes, HelpSource& out, std::vector<std::string>& warnings,
                      std::string* err);

// Bounded little-endian reading of a byte vector: a field beyond the end reads as missing.
struct ByteReader {
    const std::vector<std::uint8_t>& bytes;
    bool word(std::int64_t at, std::int16_t& value) const
    {
        if (at < 0 || at + 2 > static_cast<std::int64_t>(bytes.size())) return false;
        const auto i = static_cast<std::size_t>(at);
        value = static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
        return true;
    }
    bool dword(std::int64_t at, std::uint32_t& value) const
    {
        if (at < 0 || at + 4 > static_cast<std::int64_t>(bytes.size())) return false;
        const auto i = static_cast<std::size_t>(at);
        value = static_cast<std::uint32_t>(bytes[i]) | (static_cast<std::uint32_t>(bytes[i + 1]) << 8) |
                (static_cast<std::uint32_t>(bytes[i + 2]) << 16) | (static_cast<std::uint32_t>(bytes[i + 3]) << 24);
        return true;
    }
    std::int64_t size() const { return static_cast<std::int64_t>(bytes.size()); }
};

} // namespace helpc
