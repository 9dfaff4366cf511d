// vuzode-server: the database server that remote engine sessions talk to.
//   vuzode-server [--config FILE] [--max-seconds N]
//   vuzode-server --check-config FILE    (prints a summary, or the error with its line)
//   vuzode-server --hash-password        (reads a password line from standard input)
//   vuzode-server admin ...              (administration, admin_client.h)
// Prints "listening on ADDRESS:PORT", then "administration on ADDRESS:PORT", once it accepts
// connections. On SIGINT or SIGTERM (or by itself after N seconds) it stops accepting, ends
// every session (rolling back its open transactions and closing its tables) and exits with 0.
// Exit status 2 for a wrong command line, 1 for a bad configuration or a port that cannot be
// listened on.
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "app/server/admin_client.h"
#include "app/server/server_config.h"
#include "app/server/server_connection.h"
#include "app/server/server_log.h"
#include "db/engine/session/engine.h"
#include "db/sql/execution/select_runner.h"

namespace {

int Usage(const std::string& message) {
  std::cerr << "vuzode-server: " << message << "\n"
            << "usage: vuzode-server [--config FILE] [--max-seconds N] | --check-config FILE |\n"
            << "       --hash-password | admin ...\n";
  return 2;
}

int Serve(const TServerConfig& config, uint32_t max_seconds) {
  StartServerLog(config);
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
    std::cout << "listening on " << config.Address << ":" << server.Port() << "\n"
              << "administration on " << config.AdminAddress << ":" << server.AdminPort()
              << std::endl;
    spdlog::info("started: listening on {}:{}, administration on {}:{}", config.Address,
                 server.Port(), config.AdminAddress, server.AdminPort());
    std::thread waiter([&] {
      int signal = 0;
      sigwait(&stop_signals, &signal);
      if (signal != 0) server.Stop();
    });
    server.Run(max_seconds);
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    spdlog::info("stopping: ending the sessions");
  }  // the sessions go with the server: their transactions are rolled back, tables closed
  StopEngine();
  spdlog::info("stopped");
  spdlog::shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_path;
  uint32_t max_seconds = 0;
  bool hash_password = false;
  bool check_only = false;
  if (sodium_init() < 0) {
    std::cerr << "vuzode-server: the cryptography library cannot start\n";
    return 1;
  }
  if (argc > 1 && std::string(argv[1]) == "admin") {
    return RunAdminCommand(std::vector<std::string>(argv + 2, argv + argc));
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hash-password") {
      hash_password = true;
    } else if ((arg == "--config" || arg == "--check-config" || arg == "--max-seconds") &&
               i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--config" || arg == "--check-config") {
        config_path = value;
        check_only = check_only || arg == "--check-config";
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
  if (hash_password) {
    std::string password;
    std::getline(std::cin, password);
    std::cout << HashPassword(password) << "\n";
    return 0;
  }
  try {
    const TServerConfig config =
        config_path.empty() ? DefaultServerConfig() : LoadServerConfig(config_path);
    if (check_only) {
      std::cout << config_path << ": valid\n" << ConfigSummary(config);
      return 0;
    }
    return Serve(config, max_seconds);
  } catch (const std::exception& e) {
    std::cerr << "vuzode-server: " << e.what() << "\n";
    return 1;
  }
}
