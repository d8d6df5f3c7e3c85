// The console dialogues shared by every stage: the title screen, the yes/no
// key and the key prompt that ends every run.
#pragma once

#include <string>

#include "console/console.h"

// The title screen, shown for one second.
void ShowTitle(Console& console);

// Reads keys until Y, y, N or n; echoes "Y " or "N ". True for yes.
bool AskYesNo(Console& console);

// The line that names the finished report: "Output is on file NAME .".
void ShowReportName(TextOut& console, const std::string& name);

// Shows the key prompt and waits for one key (the end of the input counts as one).
void WaitForKey(Console& console);
