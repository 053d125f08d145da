// A read-only file whose bytes are held in memory: for help files made on the spot (the help
// compiler's preview) and for the test machine's files.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform::host {

class MemoryFile : public File {
public:
    explicit MemoryFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::size_t read(void* buffer, std::size_t count) override;
    // A position beyond the end is taken; reads there give nothing.
    bool seek(std::int64_t offset, bool from_start) override;

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

} // namespace platform::host
