// The remote database argument (see remote_location.h).
#include "app/vuzode/remote_location.h"

#include <arpa/inet.h>

#include "db/sql/execution/folder_database.h"

namespace vuzode {
namespace {

constexpr char kScheme[] = "vuzode://";
constexpr char kForm[] = "a remote database is vuzode://USER@HOST[:PORT]/DATABASE";

}  // namespace

bool IsRemoteLocation(const std::string& text) {
  // rfind starting at position 0 can only match at the very start, so the test is a case-sensitive
  // prefix check.
  return text.rfind(kScheme, 0) == 0;
}

bool ParseRemoteLocation(const std::string& text, TRemoteDatabase& remote, std::string& error) {
  // Expects text to begin with the scheme. sizeof counts the array's terminating NUL, hence the
  // minus one.
  const std::string rest = text.substr(sizeof(kScheme) - 1);
  const size_t at = rest.find('@');
  const size_t slash = rest.find('/', at == std::string::npos ? 0 : at);
  // Rejects a missing or empty user, a missing '/', an empty database, or a second '/' in the
  // database. Example: "ann@db1:5000/sales" gives at 3 and slash 12.
  if (at == std::string::npos || at == 0 || slash == std::string::npos ||
      slash + 1 == rest.size() || rest.find('/', slash + 1) != std::string::npos) {
    error = kForm;
    return false;
  }
  remote.User = rest.substr(0, at);
  remote.Database = rest.substr(slash + 1);
  std::string host = rest.substr(at + 1, slash - at - 1);
  const size_t colon = host.find(':');
  if (colon != std::string::npos) {
    const std::string port = host.substr(colon + 1);
    // The 5-digit limit and the digits-only check come before std::stoi, so stoi neither throws
    // nor overflows. Leading zeros pass: "00080" is port 80.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
        std::stoi(port) > 65535) {
      error = "the port of a remote database is a number from 1 to 65535, not \"" + port + "\"";
      return false;
    }
    remote.Port = std::stoi(port);
    host.resize(colon);
  }
  if (host.empty()) {
    error = kForm;
    return false;
  }
  in_addr ignored{};
  // Only dotted-decimal IPv4 sets Address. Any other host text, IPv6 included, goes to Host.
  // Without a colon, Port keeps whatever remote already holds.
  if (inet_pton(AF_INET, host.c_str(), &ignored) == 1) {
    remote.Address = host;
  } else {
    remote.Host = host;
  }
  return true;
}

}  // namespace vuzode
