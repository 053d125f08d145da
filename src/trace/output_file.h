// Where vcd and svg write: standard output for "-", else a file that appears only when
// complete (the host's OutputFile), with the trace tool's own wording of what went wrong.
#pragma once

#include "platform/host/output_file.h"

#include <cstdio>
#include <string>

namespace trace {

class OutputFile {
public:
    // "-" is standard output. An existing target that is no regular file, or that is the input
    // (the same file as input_path), is refused as every output of ours is. A symbolic link
    // is followed and kept. False with *err set.
    bool open(const std::string& path, const std::string& input_path, std::string* err);
    std::FILE* file() const { return to_stdout_ ? stdout : file_.file(); }
    // Flushes, closes and renames; false with *err set when any write failed. Not committed,
    // the file is not written (its temporary is removed, never the target).
    bool commit(std::string* err);

private:
    bool to_stdout_ = false;
    std::string path_;
    platform::host::OutputFile file_;
};

} // namespace trace
