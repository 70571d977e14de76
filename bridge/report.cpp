// report.cpp - error reports: a message formatted into reportText with
// wsprintfA, shown in a modal message box over the active window.
#include <cstdarg>
#include <cstring>

#include "session.h"

namespace {

// wsprintfA writes up to 1024 characters; reportText holds fewer, so format
// into room of that size and keep what fits.
constexpr size_t WSPRINTF_ROOM = 1025;

void formatReportArgs(const char *format, va_list args) {
  char formatted[WSPRINTF_ROOM];
  wvsprintfA(formatted, format, args);
  size_t length = std::strlen(formatted);
  if (length >= REPORT_CHARS) length = REPORT_CHARS - 1;
  std::memcpy(session.reportText.data(), formatted, length);
  session.reportText[length] = '\0';
}

}  // namespace

void formatReport(const char *format, ...) {
  va_list args;
  va_start(args, format);
  formatReportArgs(format, args);
  va_end(args);
}

void showReport(const char *title) {
  MessageBoxA(GetActiveWindow(), session.reportText.data(), title, MB_OK);
}

// The whole report of a failing step: log its label with the code, format the
// message, show it.
void reportStep(int32_t code, const char *label, const char *title, const char *format, ...) {
  writeLog(code, label);
  va_list args;
  va_start(args, format);
  formatReportArgs(format, args);
  va_end(args);
  showReport(title);
}
