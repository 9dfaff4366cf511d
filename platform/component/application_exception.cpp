// The application's handler of errors no caller can receive (application_exception.h).
#include "platform/component/application_exception.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex& HandlerGuard() {
  static std::mutex guard;
  return guard;
}

TApplicationExceptionHandler& Handler() {
  static TApplicationExceptionHandler handler;
  return handler;
}

}  // namespace

void SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  std::lock_guard<std::mutex> guard(HandlerGuard());
  Handler() = std::move(handler);
}

void HandleApplicationException(const std::exception& error) {
  TApplicationExceptionHandler handler;
  {
    std::lock_guard<std::mutex> guard(HandlerGuard());
    handler = Handler();
  }
  if (handler) {
    try {
      handler(error);
      return;
    } catch (const std::exception& failure) {
      // The handler itself failed: both messages still reach standard error below.
      std::fprintf(stderr, "error while showing an error: %s\n", failure.what());
    }
  }
  std::fprintf(stderr, "%s\n", error.what());
}

}  // namespace platform
