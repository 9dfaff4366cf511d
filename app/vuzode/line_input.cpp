// Line sources (see line_input.h).
#include "app/vuzode/line_input.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace vuzode {
namespace {

// The most lines stifle_history keeps, so also the most write_history saves to the file.
constexpr int kHistoryLines = 1000;

class TStreamLines : public TLineSource {
 public:
  explicit TStreamLines(std::istream& in) : in_(in) {}
  // The prompt is unused; one trailing '\r' is dropped so a file with CR LF line ends gives the
  // same lines.
  bool ReadLine(const char*, std::string& line) override {
    if (!std::getline(in_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

 private:
  std::istream& in_;
};

class TTerminalLines : public TLineSource {
 public:
  TTerminalLines() {
    // With HOME unset or empty, history_ stays empty: history is kept for the session only and no
    // file is touched.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
      history_ = std::string(home) + "/.vuzode_history";
    // The shell's own handlers see Ctrl-C: libedit's would send the signal on to the whole
    // process group.
    rl_catch_signals = 0;
    using_history();
    stifle_history(kHistoryLines);
    if (!history_.empty()) {
      // Made (or kept) readable by its owner only before anything is written to it.
      const int fd = open(history_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0) {
        // The mode 0600 given to open applies only to a new file; fchmod also narrows a file that
        // already existed.
        fchmod(fd, 0600);
        close(fd);
      }
      read_history(history_.c_str());
    }
  }
  bool ReadLine(const char* prompt, std::string& line) override {
    char* text = readline(prompt);
    if (text == nullptr) return false;
    line = text;
    std::free(text);
    // Blank lines and lines that HoldsPassword flags stay out of the history; otherwise the whole
    // history is rewritten to the file after each line.
    if (line.find_first_not_of(" \t") != std::string::npos && !HoldsPassword(line)) {
      add_history(line.c_str());
      if (!history_.empty()) write_history(history_.c_str());
    }
    return true;
  }

 private:
  std::string history_;
};

}  // namespace

bool HoldsPassword(const std::string& line) {
  std::string words;  // upper case, blanks folded to one space
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!words.empty() && words.back() != ' ') words += ' ';
    } else {
      words += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  // words never starts with a space, so first is 0 unless the line is blank; e.g. '  .password  x'
  // becomes '.PASSWORD X' and its first 9 characters match.
  const size_t first = words.find_first_not_of(' ');
  return words.find("ENCRYPTED WITH") != std::string::npos ||
         (first != std::string::npos && words.compare(first, 9, ".PASSWORD") == 0);
}

bool ReadHiddenLine(const char* prompt, std::string& text) {
  std::cout << prompt << std::flush;
  termios saved{};
  // Echo is turned off only when standard input is a terminal.
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  text.clear();
  bool got = false;
  // One byte per read, so nothing after the newline is taken from standard input; got stays false
  // only if no byte came at all.
  for (char c; read(STDIN_FILENO, &c, 1) == 1;) {
    got = true;
    if (c == '\n') break;
    if (c != '\r') text += c;
  }
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cout << "\n" << std::flush;
  return got;
}

std::unique_ptr<TLineSource> StreamLines(std::istream& in) {
  return std::make_unique<TStreamLines>(in);
}

std::unique_ptr<TLineSource> TerminalLines() {
  return std::make_unique<TTerminalLines>();
}

}  // namespace vuzode
