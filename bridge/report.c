/* report.c - error reports: a message formatted into reportText with
 * wsprintfA, shown in a modal message box over the active window. */
#include <stdarg.h>
#include <string.h>

#include "session.h"

/* wsprintfA writes up to 1024 characters; reportText holds fewer, so format
 * into room of that size and keep what fits. */
#define WSPRINTF_ROOM 1025

static void formatReportArgs(const char *format, va_list args) {
  char formatted[WSPRINTF_ROOM];
  size_t length;
  wvsprintfA(formatted, format, args);
  length = strlen(formatted);
  if (length >= REPORT_CHARS) length = REPORT_CHARS - 1;
  memcpy(session.reportText, formatted, length);
  session.reportText[length] = '\0';
}

void formatReport(const char *format, ...) {
  va_list args;
  va_start(args, format);
  formatReportArgs(format, args);
  va_end(args);
}

void showReport(const char *title) {
  MessageBoxA(GetActiveWindow(), session.reportText, title, MB_OK);
}

/* The whole report of a failing step: log its label with the code, format the
 * message, show it. */
void reportStep(int32_t code, const char *label, const char *title, const char *format, ...) {
  va_list args;
  writeLog(code, label);
  va_start(args, format);
  formatReportArgs(format, args);
  va_end(args);
  showReport(title);
}
