// A side program's standard streams: a closed one never lends its number to a file the program
// opens, a reader that went away is a write error, and no output is lost without a word.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform::host {

// For a main, before anything is opened: standard descriptors that are closed get /dev/null
// (standard output read-only, so that writing to it fails and says so instead of vanishing), and
// SIGPIPE is ignored, so that a reader gone away is the write error EPIPE, not the program's end.
void claim_standard_streams();

// Writes text to stream; false when a write failed, now or before. The errno of the first
// failure is kept for output_error, which a later flush with nothing left to write cannot tell.
bool write_all(std::FILE* stream, std::string_view text);

// Flushes stream: 0 when everything written to it has reached its file, else the errno of the
// failure (the one write_all kept, or EIO when the stream only knows that a write failed).
int output_error(std::FILE* stream);

// "write error: No space left on device"; for EBADF "write error: standard output is not open
// for writing".
std::string write_error(int error);

// Whether everything written to out has reached it; if not, "<program>: write error: ..." to err
// and the stream's error cleared, so the failure is told once.
bool output_complete(std::FILE* out, std::FILE* err);

// A main's last step: standard output flushed and closed; a failure not told before is told and
// makes the status output_status.
int close_standard_output(int status, int output_status);

} // namespace platform::host
