// The results of an analysis as JSON: every figure at full double precision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/results.h"
#include "report/warnings.h"
#include "scaling/select_items.h"
#include "scaling/standard_errors.h"
#include "state/state.h"

// Builds JSON text: objects and arrays nested by Begin and End. Objects show
// one member per line, arrays of numbers stay on one line, objects inside an
// array (a table's rows) stay on one line each.
class JsonWriter {
 public:
  JsonWriter& BeginObject() { return Begin('{'); }
  JsonWriter& BeginArray() { return Begin('['); }
  JsonWriter& End();
  JsonWriter& Key(std::string_view key);  // the next member's name, inside an object
  JsonWriter& Number(double x);  // shortest form that reads back the same; null if not finite
  JsonWriter& Integer(int64_t n);
  JsonWriter& String(std::string_view bytes);
  JsonWriter& Null();

  std::string Text() && { return std::move(text_) + "\n"; }

 private:
  struct Frame {
    bool object;
    bool compact;  // everything inside on one line
    bool first = true;
    bool brokeLines = false;  // an array of containers: one element per line
  };
  JsonWriter& Begin(char bracket);
  void BeforeValue(bool container);
  void Indent(size_t depth);

  std::string text_;
  std::vector<Frame> frames_;
};

// A JSON string for bytes: quotes, backslashes and control bytes escaped;
// a byte that is not part of valid UTF-8 becomes \u00XX, its Latin-1 reading.
std::string JsonString(std::string_view bytes);

// A double in its shortest round-trip form, or null when it is not finite.
std::string JsonNumber(double x);

struct ResultsNames {
  std::string dataFile;    // as given on the command line
  std::string reportFile;  // as given, or the default
};

// Adds the members of the results of an analysis that has run to its end,
// inside an object begun by the caller; the view holds the estimated scores.
void AddResults(JsonWriter& json, const Results& r, const ResultsNames& names);

// Adds the member "standard_errors": every estimate of `se`, pairs as K x K
// matrices with the entry of an oriented pair at [harder][easier]; the view
// holds the standard errors.
void AddStandardErrors(JsonWriter& json, const Results& r);

// Adds the member "selection": the settings, the scales found (items in the
// order added, their within, between and ratio estimates), the unscalable
// items and each item's scale number (0: unscalable); null without one.
void AddSelection(JsonWriter& json, const Selection* sel);

// Adds the member "warnings": a list of {item, kind, text}.
void AddWarnings(JsonWriter& json, const std::vector<Warning>& warnings);
