// What may be written is the host's one rule, and so is writing it whole; the messages name
// the file as the trace tool's other messages do.
#include "trace/output_file.h"

#include "platform/host/standard_output.h"

namespace trace {

bool OutputFile::open(const std::string& path, const std::string& input_path, std::string* err)
{
    path_ = path;
    if (path == "-") {
        to_stdout_ = true;
        return true;
    }
    if (!(input_path == "-" ? platform::host::check_output(path, {}, err)
                            : platform::host::check_output(path, {input_path}, err)))
        return false;
    std::string why;
    if (file_.open(path, &why)) return true;
    *err = "cannot write '" + path + "': " + why;
    return false;
}

bool OutputFile::commit(std::string* err)
{
    if (to_stdout_) {
        const int error = platform::host::output_error(stdout);
        if (error == 0) return true;
        std::clearerr(stdout); // told here, once
        *err = platform::host::write_error(error);
        return false;
    }
    std::string why;
    if (file_.commit(&why)) return true;
    *err = "cannot write '" + file_.target() + "': " + why;
    return false;
}

} // namespace trace
