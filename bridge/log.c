/* log.c - the optional diagnostic log in the library's directory.
 *
 * Logging is switched on by the presence of a log file: "<base>_a.log" is
 * appended to behind a session banner, "<base>.log" is emptied at start. The
 * choice is made once per process. Each record opens and closes the file, so
 * other programs can read it between records; trouble with the file is never
 * reported, it only turns logging off.
 */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "session.h"

#define LOG_LINE_CHARS 520  /* one formatted line of a record */

static const char sessionBanner[] =
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ N e w  s e s s i o n ! ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n";

static void stopLogging(void) {
  session.logPath[0] = '\0';
  session.logEnabled = 0;
}

/* logPath = directory + baseName + suffix; 0 when it would not fit. */
static int composeLogPath(const char *directory, const char *baseName, const char *suffix) {
  size_t length = strlen(directory) + strlen(baseName) + strlen(suffix);
  if (length >= sizeof session.logPath) return 0;
  strcpy(session.logPath, directory);
  strcat(session.logPath, baseName);
  strcat(session.logPath, suffix);
  return 1;
}

/* The test that decides whether a log file takes part: it exists and can be
 * opened for reading and writing with no one else holding it. */
static int logFileUsable(void) {
  HANDLE file = CreateFileA(session.logPath, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(file);
  return 1;
}

/* The directory that holds the module's file, with its trailing separator:
 * empty (the current directory) when the path names no ".dll". The search
 * runs on a lower-cased copy; the directory keeps the path's own case, which
 * matters on a case-sensitive file system. Either separator counts. */
static void moduleDirectory(const char *modulePath, char *directory) {
  char lowered[PATH_CHARS];
  const char *dll;
  size_t i;
  size_t end = 0;
  for (i = 0; modulePath[i] != '\0'; i++) lowered[i] = (char)tolower((unsigned char)modulePath[i]);
  lowered[i] = '\0';
  dll = strstr(lowered, ".dll");
  if (dll != NULL) {
    for (i = (size_t)(dll - lowered); i > 0; i--) {
      if (lowered[i - 1] == '\\' || lowered[i - 1] == '/') {
        end = i;
        break;
      }
    }
  }
  memcpy(directory, modulePath, end);
  directory[end] = '\0';
}

int startLog(const char *baseName, HMODULE module) {
  char modulePath[PATH_CHARS];
  char directory[PATH_CHARS];
  DWORD length;

  if (session.logStarted) return 0;
  session.logStarted = 1;

  /* A path cut short names no directory we could trust: no logging. */
  length = GetModuleFileNameA(module, modulePath, PATH_CHARS);
  if (length == 0 || length >= PATH_CHARS) {
    stopLogging();
    return 0;
  }
  moduleDirectory(modulePath, directory);

  if (composeLogPath(directory, baseName, "_a.log") && logFileUsable()) {
    FILE *file;
    session.logEnabled = 1;
    file = OpenExclusiveAppend(session.logPath);
    if (file != NULL) {
      fwrite(sessionBanner, 1, sizeof sessionBanner - 1, file);
      fflush(file);
      fclose(file);
    }
    return 0;
  }

  if (composeLogPath(directory, baseName, ".log") && logFileUsable()) {
    HANDLE file;
    DeleteFileA(session.logPath);
    file = CreateFileA(session.logPath, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       NULL);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      session.logEnabled = 1;
      return 0;
    }
  }

  stopLogging();
  return 0;
}

void writeLog(int32_t code, const char *text) {
  char message[LOG_TEXT_MAX + 1];
  char line[LOG_LINE_CHARS];
  SYSTEMTIME now;
  FILE *file;
  int length;

  if (!session.logEnabled) return;

  /* A removed file is not created again: logging stops instead. */
  file = fopen(session.logPath, "r");
  if (file == NULL) {
    session.logEnabled = 0;
    return;
  }
  fclose(file);

  file = OpenExclusiveAppend(session.logPath);
  if (file == NULL) {
    session.logEnabled = 0;
    return;
  }

  strncpy(message, text, LOG_TEXT_MAX);
  message[LOG_TEXT_MAX] = '\0';

  GetLocalTime(&now);
  length = snprintf(line, sizeof line, "%02d:%02d:%02d.%03d\r\n", now.wHour, now.wMinute, now.wSecond,
                    now.wMilliseconds);
  fwrite(line, 1, (size_t)length, file);

  /* The error line and the text are written one after the other, so that a
   * 510-character text behind an error line is not cut by the line buffer. */
  if (code != 0) {
    length = snprintf(line, sizeof line, "ERROR %X:\r\n", (unsigned int)(uint32_t)code);
    fwrite(line, 1, (size_t)length, file);
  }
  length = snprintf(line, sizeof line, "%s\r\n", message);
  fwrite(line, 1, (size_t)length, file);

  fflush(file);
  fclose(file);
}
