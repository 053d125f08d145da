// Files the tools write for the user, and the log files the programs write as they run: what
// may stand at an output's path, and writing a whole file so that it is never half there.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::host {

// "a directory", "a FIFO", "a character device", ...: what a file that is not a regular one is.
const char* file_kind(mode_t mode);

// Why path cannot be written as an output: empty when it can. Refused: a directory, a FIFO, a
// device or a socket at path, and a file that is one of inputs (the same device and inode, by
// any name). A path that does not exist yet is fine here; its folder is judged by the write.
std::string refuse_output(const std::string& path, std::initializer_list<std::string_view> inputs = {});

// Two paths that name the same file: the same text, or the same device and inode.
bool same_file(const std::string& a, const std::string& b);

// Writes bytes to a new file beside path, syncs it and renames it over path, so that path holds
// either its old contents or all of bytes. A symbolic link at path is followed: the file it
// names is replaced and the link kept. An existing file's permission bits are kept. On failure
// path is left as it was, the temporary file is gone and error is "PATH: reason".
bool write_file_atomically(const std::string& path, std::string_view bytes, std::string& error,
                           std::initializer_list<std::string_view> inputs = {});

} // namespace platform::host
