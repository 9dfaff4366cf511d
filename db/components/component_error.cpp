// The component layer's database errors (see the header).
#include "db/components/component_error.h"

#include "platform/data/database_error.h"

// Raises at once; every message this layer raises goes out as platform::EDatabaseError.
void DatabaseError(std::string_view message) {
  throw platform::EDatabaseError(std::string(message));
}

void DatabaseErrorFmt(std::string_view format, std::string_view item) {
  std::string message(format);
  size_t at = message.find("%s");
  // Only the first "%s" is replaced, so a format without one, such as kSessionActive, is raised
  // unchanged.
  if (at != std::string::npos) message.replace(at, 2, item);
  throw platform::EDatabaseError(message);
}
