// Asks for the report's name, creates it and writes its header.
#include "report/open_report.h"

#include <ctime>

#include "state/field.h"

// localtime_r fills the local variable rather than a buffer shared with other callers. tm_mon
// counts from 0 and tm_year from 1900, so 11 and 126 become month 12 and year 2026.
DateTime CurrentDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
          local.tm_hour, local.tm_min,     local.tm_sec};
}

// Depends on its arguments alone, the clock reading included, so the same name and time give the
// same text.
std::string ReportHeader(const std::string& name, const DateTime& when) {
  const std::string stars = "                   ****************** ";
  const std::string lines[] = {
      stars,
      "                         NESCAL         ",
      stars,
      "",
      "             two-level Mokken scale analysis ",
      "",
      "The technique implemented in this program is described in ",
      "   the guide that comes with this program (README): two-level ",
      "   scalability coefficients of a cumulative (Mokken) scale for ",
      "   subjects nested in objects, their between-to-within ratios, ",
      "   the within-object correlation rho with a reliability table, ",
      "   and empirical Bayes estimates of the object scores. ",
      "(Program: revised version 22 December 2026)",
      "",
      "",
      "Name of this output file is " + name + ".",
      "This analysis was carried out on ",
      "date, d-m-y " + IntField(when.day) + " - " + IntField(when.month) + " - " +
          IntField(when.year),
      "hour, h:m:s " + IntField(when.hours) + " : " + IntField(when.minutes) + " : " +
          IntField(when.seconds, 2) + ".",
      "",
      "",
  };
  std::string header;
  // Every entry gets its newline here, so an empty string in the list is an empty line of the
  // header.
  for (const std::string& line : lines) header += line + "\n";
  return header;
}

void OpenReport(RunFiles& files, Console& console) {
  console.Line();
  console.Write("Give name for output file (default : NESCAL.OUT) :");
  files.reportFileName = console.ReadLine("output file name prompt");
  console.Line();
  // An empty answer takes the default. This has to happen before CreateReport, which uses the
  // stored name for both the file and the header.
  if (files.reportFileName.empty()) files.reportFileName = kDefaultReportName;
  CreateReport(files);
}

void CreateReport(RunFiles& files) {
  files.report.Create(files.reportFileName);
  // The report must be created before it is written to, and the header's time is read at this
  // moment.
  files.report.Write(ReportHeader(files.reportFileName, CurrentDateTime()));
}
