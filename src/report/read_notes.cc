// What the data reader found, in the report and the warnings.
#include "report/read_notes.h"

#include "state/field.h"

// Each figure is optional, and its line appears only if the reader got far enough to set it; a
// reading that stopped early may give an empty text.
std::string ReadNoteLines(const ReadNotes& notes) {
  std::string text;
  if (notes.itemsInFile) {
    text += "Number of items in datafile is " + IntField(*notes.itemsInFile) + ".\n";
  }
  if (notes.itemsInScale)
    text += "Scale consists of " + IntField(*notes.itemsInScale) + " items.\n";
  if (notes.leftOut) {
    text += "Subjects left out for a missing answer: " + IntField(*notes.leftOut) + ".\n";
  }
  return text;
}

std::string LeftOutWarnings(const ReadNotes& notes) {
  if (!notes.leftOut) return "";
  const auto subjects = [](int32_t n) { return IntField(n) + (n == 1 ? " subject" : " subjects"); };
  // leftOut counts both reasons together, so the rest fell out for an answer: 3 left out with 3 of
  // them lacking a code gives 0, and only the line on codes is written.
  const int32_t forAnswer = *notes.leftOut - notes.leftOutWithoutCode;
  std::string text;
  if (forAnswer > 0)
    text += subjects(forAnswer) + " left out for a missing answer on a used item.\n";
  if (notes.leftOutWithoutCode > 0) {
    text += subjects(notes.leftOutWithoutCode) + " left out for an object code of blanks only.\n";
  }
  return text;
}

void ReportReadNotes(const ReadNotes& notes, TextOut& report, TextOut& warnings) {
  report.Write(ReadNoteLines(notes));
  warnings.Write(LeftOutWarnings(notes));
}

std::string ObjectCodeLines(const ReadNotes& notes) {
  if (!notes.listing) return "";
  constexpr int kCodeWidth = 8;
  std::string text = "\nObject numbers\n";
  // Codes are right-aligned in 8 columns on a single line, so 7 follows seven blanks.
  for (const int32_t code : notes.listedCodes) text += IntField(code, kCodeWidth);
  if (notes.allRead) text += '\n';
  return text;
}

std::string RepeatedCodeWarnings(const ReadNotes& notes) {
  std::string text;
  for (const auto& [code, count] : notes.repeatedCodes) {
    text += "Object code " + IntField(code) + " began " + IntField(count) +
            " objects: its lines are not consecutive.\n";
  }
  return text;
}

void ShowObjectCodes(const ReadNotes& notes, TextOut& console, TextOut& warnings) {
  console.Write(ObjectCodeLines(notes));
  // After a reading that stopped early the listing stays open, and neither the notes on repeated
  // codes nor the closing empty line are written.
  if (!notes.allRead) return;
  warnings.Write(RepeatedCodeWarnings(notes));
  console.Line();
}
