// vuzode-server: the database server that remote engine sessions talk to.
//   vuzode-server [--config FILE] [--max-seconds N]
//   vuzode-server --hash-password        (reads a password line from standard input)
// Prints "listening on ADDRESS:PORT" once it accepts connections; stops on SIGINT or SIGTERM,
// or by itself after N seconds. Exit status 2 for a wrong command line, 1 for a bad
// configuration or a port that cannot be listened on.
#include <sodium.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "app/server/server_config.h"
#include "app/server/server_connection.h"
#include "db/engine/session/engine.h"
#include "db/sql/execution/select_runner.h"

namespace {

int Usage(const std::string& message) {
  std::cerr << "vuzode-server: " << message << "\n"
            << "usage: vuzode-server [--config FILE] [--max-seconds N] | --hash-password\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_path;
  uint32_t max_seconds = 0;
  bool hash_password = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hash-password") {
      hash_password = true;
    } else if ((arg == "--config" || arg == "--max-seconds") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--config") {
        config_path = value;
      } else {
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || seconds > 86400 * 365) {
          return Usage("--max-seconds needs a number of seconds");
        }
        max_seconds = static_cast<uint32_t>(seconds);
      }
    } else {
      return Usage("unknown or incomplete option " + arg);
    }
  }
  if (sodium_init() < 0) {
    std::cerr << "vuzode-server: the cryptography library cannot start\n";
    return 1;
  }
  if (hash_password) {
    std::string password;
    std::getline(std::cin, password);
    std::cout << HashPassword(password) << "\n";
    return 0;
  }
  try {
    const TServerConfig config =
        config_path.empty() ? TServerConfig{} : LoadServerConfig(config_path);
    // Signals stop the server from a thread of their own; every thread blocks them, so they are
    // blocked before the first thread starts.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    StartEngine();
    {
      // Statements of clients run through the SQL execution layer.
      InstallSelectRunner();
      TServer server(config);
      std::cout << "listening on " << config.Address << ":" << server.Port() << std::endl;
      std::thread waiter([&] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        if (signal != 0) server.Stop();
      });
      server.Run(max_seconds);
      pthread_kill(waiter.native_handle(), SIGTERM);
      waiter.join();
    }
    StopEngine();
  } catch (const std::exception& e) {
    std::cerr << "vuzode-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
