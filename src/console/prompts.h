// The console dialogues shared by every stage: the title screen, the yes/no
// key and the key prompt that ends every run.
#pragma once

#include "console/console.h"

// The title screen, shown for one second.
void ShowTitle(Console& console);

// Reads keys until Y, y, N or n; echoes "Y " or "N ". True for yes.
bool AskYesNo(Console& console);

// Shows the key prompt and waits for one key (the end of the input counts as one).
void WaitForKey(Console& console);
