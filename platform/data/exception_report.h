// How the application reports an exception that a data-access operation caught and must not
// pass on (an OnFilterRecord handler's, which would otherwise unwind through the engine): one
// process-wide reporter. The default writes the message to standard error; a program with
// windows installs one that shows it.
#pragma once

#include <exception>
#include <functional>

namespace platform {

using TExceptionReporter = std::function<void(std::exception_ptr)>;

// Replaces the reporter; an empty one restores the default. Set it before data sets run.
void SetExceptionReporter(TExceptionReporter reporter);
// Hands error to the reporter. A reporter may raise it again: it then passes on.
void ReportException(std::exception_ptr error);

}  // namespace platform
