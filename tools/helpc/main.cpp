// vx420-helpc: compiles help source into the binary help file, checks a help file against the
// format's limits, and dumps a help file back into source.
#include "help_binary.h"
#include "help_check.h"
#include "help_source.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void usage()
{
    std::cerr << "usage: vx420-helpc SOURCE -o OUTPUT   compile help source into a help file\n"
                 "       vx420-helpc --check FILE       check a help file against the format's limits\n"
                 "       vx420-helpc --dump FILE        write a help file back as help source\n";
}

bool read_all(const std::string& name, std::string& out)
{
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::vector<std::uint8_t> as_bytes(const std::string& s) { return {s.begin(), s.end()}; }

int compile(const std::string& source_name, const std::string& output)
{
    // Whatever goes wrong, no output file stays behind to look like a good one.
    std::remove(output.c_str());
    std::string text;
    if (!read_all(source_name, text)) {
        std::cerr << source_name << ": cannot be read\n";
        return 1;
    }
    helpc::SourceError error{};
    const auto source = helpc::parse_help_source(text, error);
    if (!source) {
        std::cerr << source_name << ":" << error.line << ": " << error.message << "\n";
        return 1;
    }
    const auto bytes = helpc::encode_help_file(*source);
    if (const auto problems = helpc::check_help_file(bytes); !problems.empty()) {
        for (const auto& v : problems) std::cerr << helpc::format_violation(output, v) << "\n";
        return 1;
    }
    const std::string temporary = output + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            std::cerr << output << ": cannot be written\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::cerr << output << ": cannot be written\n";
        return 1;
    }
    return 0;
}

int check(const std::string& name)
{
    std::string data;
    if (!read_all(name, data)) {
        std::cerr << name << ": cannot be read\n";
        return 1;
    }
    const auto problems = helpc::check_help_file(as_bytes(data));
    for (const auto& v : problems) std::cout << helpc::format_violation(name, v) << "\n";
    if (!problems.empty()) return 1;
    std::cout << name << ": within every limit of the help file format\n";
    return 0;
}

int dump(const std::string& name)
{
    std::string data;
    if (!read_all(name, data)) {
        std::cerr << name << ": cannot be read\n";
        return 1;
    }
    helpc::HelpSource source;
    std::vector<std::string> warnings;
    std::string error;
    if (!helpc::decode_help_file(as_bytes(data), source, warnings, error)) {
        std::cerr << name << ": " << error << "\n";
        return 1;
    }
    for (const auto& w : warnings) std::cerr << name << ": " << w << "\n";
    std::cout << helpc::write_help_source(source);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--check") return check(args[1]);
    if (args.size() == 2 && args[0] == "--dump") return dump(args[1]);
    if (args.size() == 3 && args[1] == "-o" && !args[0].empty() && args[0][0] != '-') return compile(args[0], args[2]);
    usage();
    return 2;
}
