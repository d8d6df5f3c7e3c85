// The console: screen control, keys, lines and number entry.
#include "console/console.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "state/integer.h"
#include "state/limits.h"
#include "state/run_end.h"

namespace {

// Holds the terminal settings found when the console was built. SetKeyMode starts from this copy
// for both modes, so changes never pile up, and RestoreTerminal puts it back; neither touches the
// terminal until terminalSaved is true.
struct termios savedTerminal;
bool terminalSaved = false;

enum class KeyMode { kRaw, kLine };

void SetKeyMode(KeyMode mode) {
  if (!terminalSaved) return;
  struct termios t = savedTerminal;
  if (mode == KeyMode::kRaw) {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // A read waits without time limit until one byte has arrived.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  } else {
    t.c_lflag |= ICANON | ECHO;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

// Control characters count too, so CR, LF and tabs part entries. kEnd is -1 and would pass the
// comparison; without its own test, ReadInteger's skipping loop would never leave the end of the
// input.
bool IsSeparator(int c) { return c != Console::kEnd && c <= ' '; }

}  // namespace

void RestoreTerminal() {
  if (terminalSaved) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

Console& StandardConsole() {
  static Console console(stdin, stdout, isatty(STDIN_FILENO) != 0, isatty(STDOUT_FILENO) != 0);
  return console;
}

Console::Console(FILE* in, FILE* out, bool inTerminal, bool outTerminal)
    : TextOut(out, "standard output"), in_(in), inTerminal_(inTerminal), outTerminal_(outTerminal) {
  // tcgetattr works on the descriptor of standard input, so a console on another stream must leave
  // the saved settings alone.
  if (inTerminal_ && in == stdin && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
    terminalSaved = true;
  }
}

void Console::ClearScreen() {
  if (outTerminal_) Write("\x1b[2J\x1b[H");
}

void Console::MoveTo(int column, int row) {
  if (outTerminal_) {
    Write("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  } else {
    // Plain output drops the row and only indents: column 10 gives nine spaces. The column must be
    // at least 1, since a negative count would turn into a huge size.
    Write(std::string(static_cast<size_t>(column - 1), ' '));
  }
}

void Console::ClearToEndOfLine() {
  if (outTerminal_) Write("\x1b[K");
}

void Console::Pause(int milliseconds) {
  if (!outTerminal_) return;
  Flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int Console::NextChar() {
  const int c = std::getc(in_);
  // EOF stands for both the end and a failed read; ferror tells them apart.
  if (c == EOF) {
    if (std::ferror(in_)) ThrowInputError("cannot read standard input");
    return kEnd;
  }
  return c;
}

void Console::Echo(int c) {
  if (inTerminal_ || !echoing_ || c == '\r') return;
  const char text = static_cast<char>(c);
  Write(std::string_view(&text, 1));
}

int Console::ReadKey() {
  Flush();
  if (inTerminal_) {
    SetKeyMode(KeyMode::kRaw);
    const int c = NextChar();
    SetKeyMode(KeyMode::kLine);
    return c;
  }
  int c;
  do {
    // Line ends are skipped so that a script may put each key on its own line; kEnd leaves the
    // loop.
    c = NextChar();
  } while (c == '\r' || c == '\n');
  return c;
}

std::string Console::ReadLine(const char* what) {
  Flush();
  std::string line;
  int c = NextChar();
  if (c == kEnd) ThrowInputError(std::string("end of input at the ") + what);
  const auto tooLong = [what] {
    ThrowInputError(std::string("the name typed at the ") + what +
                    " is longer than 255 characters");
  };
  for (; c != kEnd && c != '\n'; c = NextChar()) {
    // One character above the limit is let in because it may be the CR of a CR LF: 255 characters
    // and a CR make 256, and 255 once the CR is dropped. A 257th is refused here, which bounds the
    // line.
    if (line.size() == kMaxNameLength + 1) tooLong();
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxNameLength) tooLong();
  if (!inTerminal_) Write(line + "\n");
  return line;
}

int32_t Console::ReadInteger(const char* what) {
  Flush();
  int c = NextChar();
  while (IsSeparator(c)) {
    Echo(c);
    c = NextChar();
  }
  if (c == kEnd) ThrowInputError(std::string("end of input at the ") + what);
  // Stays on after the return, so that blanks before a second entry on the same line are shown
  // too; DiscardRestOfLine turns it off.
  echoing_ = true;
  std::string entry;
  for (; c != kEnd && !IsSeparator(c); c = NextChar()) {
    Echo(c);
    entry += static_cast<char>(c);
  }
  // The separator may be the line end. Unless it goes back, DiscardRestOfLine would swallow the
  // following line of answers.
  if (c != kEnd) std::ungetc(c, in_);
  const auto value = ParseInteger(entry);
  if (!value) {
    DiscardRestOfLine();  // shows the whole faulty line
    ThrowInputError(std::string("the ") + what + " " + ShowEntry(entry) +
                    (IsIntegerText(entry) ? " is out of range" : " is not an integer"));
  }
  return *value;
}

void Console::DiscardRestOfLine() {
  int c = NextChar();
  for (; c != kEnd && c != '\n'; c = NextChar()) Echo(c);
  // Must come before echoing_ is cleared, or the line end would not be shown. It is written at the
  // end of the input too.
  Echo('\n');
  echoing_ = false;
}
