// Files the tools write for the user, and the log files the programs write as they run: what
// may stand at an output's path, and writing a whole file so that it is never half there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::host {

// "a directory", "a FIFO", "a character device", ...: what a file that is not a regular one is.
const char* file_kind(mode_t mode);

// What another user may have planted in a folder anyone may write that has the sticky bit (/tmp):
// the kernel's protected_symlinks and protected_regular (protected_fifos) rules, which a program
// with more rights than its user keeps whatever the kernel's settings are. An entry belonging to
// the program's effective user or to the folder's owner is its own. hardlinks: a regular file
// there with more than one name, whoever owns it, since writing into it writes the file its
// other name has (such a link may be made to any file where protected_hardlinks is off).
enum class PlantedRule : std::uint8_t { none, symlinks, regular, fifos, hardlinks };

// The rule that forbids writing through entry (its lstat) in folder (its stat) for user (an
// effective user id); none when it may be.
PlantedRule planted_rule(const struct stat& folder, const struct stat& entry, uid_t user);

// Where the program runs with more rights than its user (running_elevated()): false, with *err
// naming the path and the rule, when the last component of path, or a symbolic link on the way
// to it, is a planted entry (planted_rule) of a sticky folder anyone may write. True otherwise.
bool check_planted(const std::string& path, std::string* err);

// open(2) of an output (flags with O_CREAT, never O_TRUNC): where the program runs with more
// rights than its user, the entry judged by planted_rule is the one opened, so that nothing put
// in its place meanwhile is written. -1 with *err set to the reason alone.
int open_output(const std::string& path, int flags, mode_t mode, std::string* err);

// Whether path can be written as an output; false with *err saying why. Refused: what
// check_planted refuses, a directory, a FIFO, a device or a socket at path, and a file that is
// one of inputs (the same device and inode, by any name). A path that does not exist yet is fine
// here; its folder is judged by the write.
bool check_output(const std::string& path, std::initializer_list<std::string_view> inputs, std::string* err);

// Two paths that name the same file: the same text, or the same device and inode.
bool same_file(const std::string& a, const std::string& b);

// A file a program writes as it runs, named by an option: {"--trace", "t.jsonl"}.
struct NamedOutput {
    std::string_view option;
    std::string_view path; // empty: not asked for
};

// Checked before anything is opened: whether the files named can be written; false with *err set
// to one line such as "--trace: t: is a FIFO, not a regular file; it is left alone" or "--trace
// and --speaker-log name the same file 'x'".
bool check_log_files(std::initializer_list<NamedOutput> files, std::string* err);

// A file streamed into under a fresh name beside its target and renamed over the target once
// complete, so that the target holds either its old contents or all of the new. A symbolic link
// at path is followed (unless check_planted refuses it): the file it names is replaced and the
// link kept; an existing file's
// permission bits are kept. Each caller words its own messages: a failure sets *err to the
// reason alone ("No space left on device").
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // not committed: the temporary file is removed, never the target
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file beside path's target; what may stand at path is for the caller
    // to judge first (check_output).
    bool open(const std::string& path, std::string* err);
    std::FILE* file() const { return file_; }
    // The file that is replaced: path, or the file a link at path names.
    const std::string& target() const { return target_; }
    // Flushes, syncs and closes the temporary file and renames it over the target; on failure
    // the temporary file is gone and the target as it was.
    bool commit(std::string* err);

private:
    std::FILE* file_ = nullptr;
    std::string target_, temporary_;
};

// Writes bytes to a new file beside path, syncs it and renames it over path, so that path holds
// either its old contents or all of bytes. A symbolic link at path is followed: the file it
// names is replaced and the link kept. An existing file's permission bits are kept. On failure
// path is left as it was, the temporary file is gone and *err is "PATH: reason". inputs: the
// files the bytes were made from, which must not be written over (see check_output).
bool write_file_atomically(const std::string& path, std::string_view bytes,
                           std::initializer_list<std::string_view> inputs, std::string* err);

} // namespace platform::host
