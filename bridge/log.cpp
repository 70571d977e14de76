// log.cpp - the optional diagnostic log in the library's directory.
//
// Logging is switched on by the presence of a log file: "<base>_a.log" is
// appended to behind a session banner, "<base>.log" is emptied at start. The
// choice is made once per process. Each record opens and closes the file, so
// other programs can read it between records; trouble with the file is never
// reported, it only turns logging off.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "session.h"

namespace {

constexpr size_t LOG_LINE_CHARS = 520;  // one formatted line of a record

constexpr std::string_view sessionBanner =
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ N e w  s e s s i o n ! ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n";

void stopLogging() {
  session.logPath[0] = '\0';
  session.logEnabled = false;
}

// logPath = directory + baseName + suffix; false when it would not fit.
bool composeLogPath(const char *directory, const char *baseName, const char *suffix) {
  size_t length = std::strlen(directory) + std::strlen(baseName) + std::strlen(suffix);
  if (length >= session.logPath.size()) return false;
  std::snprintf(session.logPath.data(), session.logPath.size(), "%s%s%s", directory, baseName, suffix);
  return true;
}

// The test that decides whether a log file takes part: it exists and can be
// opened for reading and writing with no one else holding it.
bool logFileUsable() {
  HANDLE file = CreateFileA(session.logPath.data(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

int startLog(const char *baseName, HMODULE module) {
  if (session.logStarted) return 0;
  session.logStarted = true;

  // A path cut short names no directory we could trust: no logging. A module
  // that is not the library (the host program, when the library was loaded
  // under another name) leaves the directory empty: the log files are then
  // looked for in the current directory.
  std::array<char, PATH_CHARS> directory;
  if (LibraryDirectory(module, directory) == ERROR_FILENAME_EXCED_RANGE) {
    stopLogging();
    return 0;
  }

  if (composeLogPath(directory.data(), baseName, "_a.log") && logFileUsable()) {
    session.logEnabled = true;
    if (FILE *file = OpenExclusiveAppend(session.logPath.data()); file != nullptr) {
      std::fwrite(sessionBanner.data(), 1, sessionBanner.size(), file);
      std::fflush(file);
      std::fclose(file);
    }
    return 0;
  }

  if (composeLogPath(directory.data(), baseName, ".log") && logFileUsable()) {
    DeleteFileA(session.logPath.data());
    HANDLE file = CreateFileA(session.logPath.data(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      session.logEnabled = true;
      return 0;
    }
  }

  stopLogging();
  return 0;
}

void writeLog(int32_t code, const char *text) {
  if (!session.logEnabled) return;

  // A removed file is not created again: logging stops instead.
  FILE *file = std::fopen(session.logPath.data(), "r");
  if (file == nullptr) {
    session.logEnabled = false;
    return;
  }
  std::fclose(file);

  file = OpenExclusiveAppend(session.logPath.data());
  if (file == nullptr) {
    session.logEnabled = false;
    return;
  }

  char message[LOG_TEXT_MAX + 1];
  std::strncpy(message, text, LOG_TEXT_MAX);
  message[LOG_TEXT_MAX] = '\0';

  char line[LOG_LINE_CHARS];
  SYSTEMTIME now;
  GetLocalTime(&now);
  int length = std::snprintf(line, sizeof line, "%02d:%02d:%02d.%03d\r\n", now.wHour, now.wMinute, now.wSecond,
                             now.wMilliseconds);
  std::fwrite(line, 1, static_cast<size_t>(length), file);

  // The error line and the text are written one after the other, so that a
  // 510-character text behind an error line is not cut by the line buffer.
  if (code != 0) {
    length = std::snprintf(line, sizeof line, "ERROR %X:\r\n", static_cast<unsigned int>(static_cast<uint32_t>(code)));
    std::fwrite(line, 1, static_cast<size_t>(length), file);
  }
  length = std::snprintf(line, sizeof line, "%s\r\n", message);
  std::fwrite(line, 1, static_cast<size_t>(length), file);

  std::fflush(file);
  std::fclose(file);
}
