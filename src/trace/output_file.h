// An output file that appears only when complete: written under a temporary name beside it and
// renamed over it at the end, so a failed run leaves whatever was there before.
#pragma once

#include <cstdio>
#include <string>

namespace trace {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // an uncommitted file is removed (the temporary only, never the target)
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // "-" is standard output. An existing target that is no regular file, or that is the input
    // (the same file as input_path), is refused as every output of ours is. A symbolic link
    // is followed and kept. False with error set.
    bool open(const std::string& path, const std::string& input_path, std::string& error);
    std::FILE* file() const { return file_; }
    // Flushes, closes and renames; false with error set when any write failed.
    bool commit(std::string& error);

private:
    std::FILE* file_ = nullptr;
    std::string path_, temporary_;
};

} // namespace trace
