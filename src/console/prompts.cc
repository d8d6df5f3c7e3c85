// The title screen, the yes/no key and the key prompt.
#include "console/prompts.h"

#include <string>

#include "state/run_end.h"

namespace {

constexpr int kTitleColumn = 10;
constexpr int kTitlePauseMs = 1000;
const std::string kFrame(64, '*');

// Without a terminal the row is ignored and lines appear in the order of the calls, so callers
// should go down the screen from top to bottom.
void TitleLine(Console& console, int row, const std::string& text) {
  console.MoveTo(kTitleColumn, row);
  console.Line(text);
}

}  // namespace

void ShowTitle(Console& console) {
  console.ClearScreen();
  TitleLine(console, 6, kFrame);
  TitleLine(console, 10, "          TWO-LEVEL CUMULATIVE (MOKKEN) SCALING     ");
  TitleLine(console, 16, "          Scalability of items answered by subjects");
  TitleLine(console, 17, "          about objects: within and between subjects,");
  TitleLine(console, 18, "          reliability and empirical Bayes scores");
  TitleLine(console, 20, "          Revised version 22 December 2026");
  TitleLine(console, 23, kFrame);
  console.Pause(kTitlePauseMs);
}

bool AskYesNo(Console& console) {
  for (;;) {
    const int key = console.ReadKey();
    // Without this stop the loop would never end, since ReadKey would keep returning kEnd.
    if (key == Console::kEnd) ThrowInputError("end of input at a yes/no question");
    if (key == 'Y' || key == 'y' || key == 'N' || key == 'n') {
      const bool yes = key == 'Y' || key == 'y';
      // ReadKey shows nothing itself, so the answer is written here, in capitals whichever case
      // was typed.
      console.Write(yes ? "Y " : "N ");
      return yes;
    }
  }
}

void ShowReportName(TextOut& console, const std::string& name) {
  console.Line("Output is on file " + name + " .");
}

void WaitForKey(Console& console) {
  console.Line();
  // Clears what an earlier screen may have left on the line; plain output gets nothing from it.
  console.ClearToEndOfLine();
  console.Write("                 Press a key ..... ");
  console.ClearToEndOfLine();
  console.Line();
  console.ClearToEndOfLine();
  // ReadKey flushes before it waits, so the prompt is visible by then.
  console.ReadKey();
  console.Flush();
}
