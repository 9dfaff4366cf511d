// What the application does with an error that no caller can receive (one raised while a
// component is being destroyed, or by an event sent from there): it shows it. Programs with a
// user interface install a handler that puts up a message box; without one the message goes to
// standard error. The error is shown, never dropped silently.
#pragma once

#include <exception>
#include <functional>

namespace platform {

using TApplicationExceptionHandler = std::function<void(const std::exception&)>;

// Installs handler (none: back to standard error). Safe from any thread.
void SetApplicationExceptionHandler(TApplicationExceptionHandler handler);
// Shows error through the installed handler, else on standard error; never raises.
void HandleApplicationException(const std::exception& error);

}  // namespace platform
