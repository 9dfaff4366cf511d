// Test support: the database server (vuzode-server) run as a child process on a free port of
// 127.0.0.1, serving one scratch folder as the database "data" to the user "kim" (password
// "secret"), administration on a free port too. The server stops by itself after a bounded
// lifetime even if a test dies; the destructor stops it at once (SIGTERM, then waits for it).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace remote_test {

// An argon2id hash of password with the cheapest parameters: the check is what is tested, not
// the hash's strength.
inline std::string TestHash(const std::string& password) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium does not start");
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                        crypto_pwhash_MEMLIMIT_MIN) != 0) {
    throw std::runtime_error("cannot hash");
  }
  return hash;
}

class TServerProcess {
 public:
  // extra: further top-level settings (limits, keep time); tail: further tables at the end
  // (users, databases).
  explicit TServerProcess(const std::string& folder, const std::string& extra = "",
                          const std::string& tail = "") {
    config_ = folder + "/../" + std::filesystem::path(folder).filename().string() + ".toml";
    std::ofstream(config_) << "address = \"127.0.0.1\"\nport = 0\nadmin_port = 0\nworkers = 2\n"
                           << "log_level = \"warn\"\n"
                           << extra << "\n[databases]\ndata = \"" << folder
                           << "\"\n[users.kim]\npassword_hash = \"" << TestHash("secret") << "\"\n"
                           << tail;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {VUZODE_SERVER_EXE, "--config", config_, "--max-seconds",
                                     "300"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int started =
        posix_spawn(&pid_, VUZODE_SERVER_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (started != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start the server");
    }
    // "listening on 127.0.0.1:PORT" and "administration on 127.0.0.1:PORT", within 60
    // seconds (a sanitizer build starts slowly).
    std::string text;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (std::count(text.begin(), text.end(), '\n') < 2 && poll(&p, 1, 60000) == 1 &&
           read(out[0], &c, 1) == 1) {
      text += c;
    }
    close(out[0]);
    const size_t second = text.find("\nadministration on ");
    if (text.rfind("listening on ", 0) != 0 || second == std::string::npos) {
      Stop();
      throw std::runtime_error("the server did not start: " + text);
    }
    port_ = std::stoi(text.substr(text.rfind(':', second) + 1));
    admin_port_ = std::stoi(text.substr(text.rfind(':') + 1));
  }
  ~TServerProcess() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove(config_, ignored);
  }

  int Port() const { return port_; }
  int AdminPort() const { return admin_port_; }
  const std::string& ConfigPath() const { return config_; }
  pid_t Pid() const { return pid_; }
  // Stops the server and answers its exit status (-1 when it was stopped before).
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::string config_;
  pid_t pid_ = 0;
  int port_ = 0;
  int admin_port_ = 0;
};

}  // namespace remote_test
