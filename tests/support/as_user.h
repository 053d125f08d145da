// Runs a piece of a test as a user without root's rights, for checks of what such a user may
// not read or write: root is made nobody in a child process, anyone else runs as themselves.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace testing_support {

// The text body returns, from a child that is nobody when the test runs as root; nullopt when
// the child could not be made or did not end normally.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& body);

} // namespace testing_support
