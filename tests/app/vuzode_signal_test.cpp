// Signals and terminals: a real vuzode process on a pseudo-terminal has a long statement
// stopped by Ctrl-C (SIGINT) and gives the prompt back, a second Ctrl-C at the empty prompt
// leaves, and its history file is private and free of passwords; in a script SIGINT ends the
// run with status 130 and SIGTERM with 143, both rolling back what was open. Each run ends
// with .check on the table.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "tests/app/vuzode_support.h"

namespace vuzode_test {
namespace {

// Table t of 2,000 records; a join of three copies of it runs far longer than any test waits.
constexpr char kLong[] = "SELECT COUNT(*) FROM t a, t b, t c WHERE a.id + b.id + c.id < 0;";

void MakeLongFixture(const std::string& folder) {
  std::string csv;
  for (int i = 1; i <= 2000; ++i) csv += std::to_string(i) + ",n" + std::to_string(i) + "\n";
  WriteWhole(folder + "/rows.csv", csv);
  const TRun made = RunShell(folder, {folder, "-cmd",
                                      "CREATE TABLE t (id INTEGER, name VARCHAR(20), "
                                      "PRIMARY KEY (id))",
                                      ".import --csv " + folder + "/rows.csv t"});
  ASSERT_EQ(made.Status, 0) << made.Err;
}

// vuzode on the slave side of a pseudo-terminal, in its own session.
class TTerminalShell {
 public:
  TTerminalShell(const std::string& folder, const std::string& home) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slave = ptsname(master_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd)
      posix_spawn_file_actions_addopen(&actions, fd, slave.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_addclose(&actions, master_);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string exe = VUZODE_EXE, db = folder;
    char* argv[] = {exe.data(), db.data(), nullptr};
    std::string homeVar = "HOME=" + home, term = "TERM=dumb";
    char* env[] = {homeVar.data(), term.data(), nullptr};
    if (posix_spawn(&pid_, VUZODE_EXE, &actions, &attributes, argv, env) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~TTerminalShell() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      WaitShell(pid_);
    }
    if (master_ >= 0) close(master_);
  }
  bool Started() const { return pid_ > 0; }
  void Type(const std::string& text) { (void)!write(master_, text.data(), text.size()); }
  void Signal(int signal) { kill(pid_, signal); }
  // Reads until the output since the last call holds text, for at most seconds.
  bool WaitFor(const std::string& text, int seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (const size_t at = seen_.find(text); at != std::string::npos) {
        seen_.erase(0, at + text.size());
        return true;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      seen_.append(buffer, static_cast<size_t>(got));
    }
    return false;
  }
  // The exit status, waiting at most seconds (-1 when it did not end).
  int Status(int seconds = 10) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      WaitFor("\x01", 0);  // keeps the terminal drained
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  const std::string& Seen() const { return seen_; }
  // Sends SIGINT until the output holds text, a few times at most. A signal that lands after
  // the prompt is written but before the shell waits for input only sets its flag; the next
  // one interrupts the wait, as a person pressing Ctrl-C again would.
  bool InterruptUntil(const std::string& text) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      Signal(SIGINT);
      if (WaitFor(text, 2)) return true;
    }
    return false;
  }
  // Sends SIGINT until the shell ends; its exit status, -1 when it did not end.
  int InterruptUntilExit() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      Signal(SIGINT);
      if (const int status = Status(2); status >= 0) return status;
    }
    return -1;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string seen_;
};

TEST(VuzodeSignals, CtrlCStopsTheStatementAndTheSecondLeaves) {
  engine_test::TScratchFolder folder, home;
  MakeLongFixture(folder.Path());
  TTerminalShell shell(folder.Path(), home.Path());
  ASSERT_TRUE(shell.Started());
  ASSERT_TRUE(shell.WaitFor("vuzode> ")) << shell.Seen();
  shell.Type("CREATE TABLE secret (a INTEGER ENCRYPTED WITH 'hush');\n");
  ASSERT_TRUE(shell.WaitFor("vuzode> ")) << shell.Seen();
  shell.Type(std::string(kLong) + "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  shell.Signal(SIGINT);
  ASSERT_TRUE(shell.WaitFor("Interrupted")) << shell.Seen();
  ASSERT_TRUE(shell.WaitFor("vuzode> ")) << shell.Seen();
  shell.Type(".check t\n");
  ASSERT_TRUE(shell.WaitFor("ok")) << shell.Seen();
  ASSERT_TRUE(shell.WaitFor("vuzode> ")) << shell.Seen();
  ASSERT_TRUE(shell.InterruptUntil("Ctrl-C again to leave")) << shell.Seen();
  EXPECT_EQ(shell.InterruptUntilExit(), 0) << shell.Seen();

  const std::string history = home.Path() + "/.vuzode_history";
  struct stat info {};
  ASSERT_EQ(stat(history.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string lines = ReadWhole(history);
  EXPECT_NE(lines.find(".check"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("hush"), std::string::npos) << lines;
}

// In a script SIGINT stops the statement and ends the run (130), SIGTERM ends it (143); the
// transaction each left open is rolled back and the table checks ok.
TEST(VuzodeSignals, ScriptsEndAtSigintAndSigterm) {
  engine_test::TScratchFolder folder;
  MakeLongFixture(folder.Path());
  const struct {
    int Signal;
    int Status;
    std::string Input;
  } kRuns[] = {
      {SIGINT, 130, "START TRANSACTION;\nDELETE FROM t WHERE id < 100;\n" + std::string(kLong)},
      {SIGTERM, 143, "START TRANSACTION;\nDELETE FROM t WHERE id < 100;\n" + std::string(kLong)},
      {SIGINT, 130,
       "UPDATE t SET name = 'x' WHERE id IN (SELECT a.id FROM t a, t b WHERE a.id + b.id < 0) "
       "OR id > 0;\n"},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.Input);
    const std::string in = folder.Path() + "/in.sql", out = folder.Path() + "/out.txt",
                      err = folder.Path() + "/err.txt";
    WriteWhole(in, run.Input);
    const pid_t pid = StartShell({folder.Path()}, in, out, err);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(pid, run.Signal);
    EXPECT_EQ(WaitShell(pid), run.Status) << ReadWhole(err);
    const TRun after = RunShell(folder.Path(), {folder.Path(), "-cmd", ".check t",
                                                "SELECT COUNT(*) FROM t WHERE name = 'x'"});
    EXPECT_EQ(after.Out, "ok\n0\n") << after.Err;
    const TRun count = RunShell(folder.Path(), {folder.Path(), "SELECT COUNT(*) FROM t"});
    EXPECT_EQ(count.Out, "2000\n");
  }
}

}  // namespace
}  // namespace vuzode_test
