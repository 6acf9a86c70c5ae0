#pragma once

#include <stdexcept>
#include <string>

namespace tolvane {

// The one error type of the program. The message is UTF-8 text meant for the user;
// it never carries a password.
class TError : public std::runtime_error {
public:
    explicit TError(const std::string& message) : std::runtime_error(message) {}
};

// Raised when the request body file cannot be written. It is kept apart from the
// request errors because the window commands do not catch it: it goes to the
// application's standard error report.
class TFileWriteError : public TError {
public:
    using TError::TError;
};

} // namespace tolvane
