// The built vx420-selftest, run as a script runs it: stdout a JSON document, stderr quiet, the
// exit status the verdict's.
#include "support/command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

struct Outcome {
    int status;
    std::string out;
};

// stderr goes to stdout's end, so a single stream shows anything the program says.
Outcome run(const std::string& args)
{
    const testing_support::CommandResult r =
        testing_support::run_command(std::string(VX420_BUILD_DIR) + "/vx420-selftest " + args + " 2>&1");
    return {r.status, r.output};
}

TEST(SelftestExecutable, JsonOnStdoutNothingElseAndTheVerdictsStatus)
{
    const Outcome ok = run("--sim --loopback --plug loopback --tests loopback --format json");
    EXPECT_EQ(ok.status, 0) << ok.out;
    const auto doc = nlohmann::json::parse(ok.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << ok.out;
    EXPECT_EQ(doc["verdict"], "pass");
    EXPECT_EQ(doc["board"]["backend"], "simulated");

    const Outcome bad = run("--sim --loopback --plug loopback --tests loopback --short B.1=A.6");
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("PA1 pin 35 (wired to PB1 pin 19): shorted to PA6 pin 45 (wired to PB6 pin 29)"),
              std::string::npos)
        << bad.out;

    const Outcome usage = run("--sim --stuck X.1=0");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out.rfind("vx420-selftest: --stuck: 'X.1=0' is not PORT.BIT=LEVEL", 0), 0u) << usage.out;
}

} // namespace
