// The process-wide exception reporter (exception_report.h).
#include "platform/data/exception_report.h"

#include <cstdio>
#include <utility>

namespace platform {

namespace {

TExceptionReporter& Reporter() {
  // A function-local static is built on first use, so a call made while another file is being
  // initialised still finds the reporter constructed.
  static TExceptionReporter reporter;
  return reporter;
}

void WriteToStandardError(std::exception_ptr error) {
  try {
    // Rethrowing is how the object inside an exception_ptr is reached; std::exception types print
    // their what() text, anything else a fixed line.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "unknown exception\n");
  }
}

}  // namespace

void SetExceptionReporter(TExceptionReporter reporter) {
  Reporter() = std::move(reporter);
}

void ReportException(std::exception_ptr error) {
  if (error == nullptr) return;
  // An empty std::function tests false, which is how setting an empty reporter falls back to
  // standard error.
  if (Reporter()) {
    Reporter()(error);
  } else {
    WriteToStandardError(error);
  }
}

}  // namespace platform
