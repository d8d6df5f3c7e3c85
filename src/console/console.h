// The console: an 80 x 25 text screen with cursor control, and the keyboard.
//
// Output to a terminal gets ANSI control sequences; other output (a pipe, a
// file) gets plain lines and no pauses. Input from a terminal is read raw for
// single keys and line by line with echo otherwise. Input that is not a
// terminal is a script of answers: a key is its next character that is not CR
// or LF, and what a terminal would echo of a typed line is written instead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "state/files.h"

class Console : public TextOut {
 public:
  static constexpr int kEnd = -1;  // no key: the input has ended

  Console(FILE* in, FILE* out, bool inTerminal, bool outTerminal);

  void ClearScreen();
  void MoveTo(int column, int row);  // both counted from 1 at the top left
  void ClearToEndOfLine();
  void Pause(int milliseconds);

  // The next key press, without echo; kEnd at the end of the input.
  int ReadKey();
  // One whole line of at most 255 characters, as typed; `what` names the
  // prompt in the error at the end of the input.
  std::string ReadLine(const char* what);
  // The next integer, after blanks, tabs and line ends; an input error for
  // anything else. The rest of the line is left for DiscardRestOfLine.
  int32_t ReadInteger(const char* what);
  void DiscardRestOfLine();
  // A number entry: ReadInteger, then the rest of its line is discarded.
  int32_t ReadNumber(const char* what) {
    const int32_t value = ReadInteger(what);
    DiscardRestOfLine();
    return value;
  }

 private:
  int NextChar();
  void Echo(int c);

  FILE* in_;
  bool inTerminal_;
  bool outTerminal_;
  bool echoing_ = false;  // scripted input: the entry being read is shown
};

// Puts the terminal back as it was; safe inside a signal handler.
void RestoreTerminal();

// The console of the process: standard input and output.
Console& StandardConsole();
