// Reads and seeks within bytes held in memory.
#include "platform/host/memory_file.h"

#include <algorithm>
#include <cstring>

namespace platform::host {

std::size_t MemoryFile::read(void* buffer, std::size_t count)
{
    const std::size_t left = pos_ < bytes_.size() ? bytes_.size() - pos_ : 0;
    const std::size_t n = std::min(count, left);
    if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
}

bool MemoryFile::seek(std::int64_t offset, bool from_start)
{
    const std::int64_t target = from_start ? offset : static_cast<std::int64_t>(pos_) + offset;
    if (target < 0) return false;
    pos_ = static_cast<std::size_t>(target);
    return true;
}

} // namespace platform::host
