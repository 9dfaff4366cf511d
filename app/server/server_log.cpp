// The server's log (see the header).
#include "app/server/server_log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <deque>
#include <fstream>

void StartServerLog(const TServerConfig& config) {
  // spdlog refuses to register a second logger under a name already taken, so any earlier one is
  // dropped first.
  spdlog::drop("vuzode-server");  // a log started before (tests start several)
  std::shared_ptr<spdlog::logger> logger =
      config.LogFile.empty() ? spdlog::stderr_logger_mt("vuzode-server")
                             : spdlog::basic_logger_mt("vuzode-server", config.LogFile);
  // Flushing at trace, the lowest level, flushes after every message.
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(logger);
  SetServerLogLevel(config.LogLevel);
}

void SetServerLogLevel(std::string_view level) {
  spdlog::set_level(spdlog::level::from_str(std::string(level)));
}

std::string Printable(std::string_view text) {
  // The text is cut first, then replaced. Bytes of 0x80 and above are kept, so "a\tb" becomes
  // "a?b".
  std::string printable(text.substr(0, 255));
  for (char& c : printable) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return printable;
}

std::vector<std::string> ServerLogTail(const std::string& file, size_t count) {
  std::deque<std::string> lines;
  if (file.empty() || count == 0) return {};
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(std::move(line));
    // The deque never holds more than count lines: with count 2 and lines a, b, c it ends as b, c.
    // A file that cannot be opened ends the loop at once.
    if (lines.size() > count) lines.pop_front();
  }
  return {lines.begin(), lines.end()};
}
