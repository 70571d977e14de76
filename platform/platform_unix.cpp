// platform_unix.cpp - the Windows services of platform.h on Linux.
//
// Divisions, in this order: handles and last error; dynamic loading; modules
// and directories; files; time; events; user interface; helpers.
//
// Every copy of this file (the library and each vendor stand-in link one) uses
// the same handle layouts, so an event created by the simulated SDK can be
// waited on by the library. Closed events are retired rather than freed: a
// stale handle then fails cleanly, as it does on Windows, instead of touching
// freed memory.
#include "platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <strings.h>
#include <sys/file.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

// ---- Handles and last error -----------------------------------------------

namespace {

// The fuzz build (VZ_FUZZ, tests/fuzz) runs many call sequences a
// second against the simulated camera, which needs no settle time: there a
// pause lasts at most 1 ms, a finite wait at most 25 ms (a frame that never
// comes would otherwise hold a sequence for 5 s), and a box prints nothing.
// An INFINITE wait stays infinite, so that one that never ends is still found.
#ifdef VZ_FUZZ_PLATFORM
constexpr DWORD PAUSE_LIMIT_MS = 1;
constexpr DWORD WAIT_LIMIT_MS = 25;
constexpr bool SHOW_BOXES = false;
#else
constexpr DWORD PAUSE_LIMIT_MS = 0xFFFFFFFFu;
constexpr DWORD WAIT_LIMIT_MS = 0xFFFFFFFEu;
constexpr bool SHOW_BOXES = true;
#endif

constexpr uint32_t HANDLE_MAGIC_FILE = 0x46494C45u;   // "FILE"
constexpr uint32_t HANDLE_MAGIC_EVENT = 0x45564E54u;  // "EVNT"
constexpr uint32_t HANDLE_MAGIC_DEAD = 0x44454144u;   // "DEAD": closed, kept so stale use fails

struct HandleHeader {
  uint32_t magic;
};

struct FileHandle {
  HandleHeader header;
  int fd;
};

struct EventHandle {
  HandleHeader header;
  pthread_mutex_t mutex;
  pthread_cond_t changed;  // broadcast on every SetEvent
  bool signalled;
  bool manualReset;        // false: a satisfied wait resets the event
  EventHandle *older;      // the event made before this one, in this copy of the layer
};

thread_local DWORD lastError;

// Every event this copy of the layer has made, retired ones included. An
// event lives until the process ends (see the top of this file); this list is
// its owner, so that it stays reachable rather than lost.
EventHandle *newestEvent = nullptr;
pthread_mutex_t eventListLock = PTHREAD_MUTEX_INITIALIZER;

uint32_t HandleMagic(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return 0;
  return static_cast<HandleHeader *>(handle)->magic;
}

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

// ---- Dynamic loading ------------------------------------------------------

HMODULE LoadLibraryA(const char *path) {
  struct stat info;
  void *module;
  if (path == nullptr || stat(path, &info) != 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  return module;
}

FARPROC GetProcAddress(HMODULE module, const char *name) {
  void *symbol;
  FARPROC function;
  if (module == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  symbol = dlsym(module, name);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // dlsym hands back data and code alike as void*; POSIX guarantees the
  // conversion to a function pointer, ISO C does not, hence the copy.
  memcpy(&function, &symbol, sizeof function);
  return function;
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// ---- Modules and directories ---------------------------------------------

namespace {

// Only the loader's own name of the match is kept (valid while the module is
// loaded): a path buffer would take 4 KiB of a caller's small stack.
struct ModuleSearch {
  const char *name;    // file name looked for, compared without case
  const char *path;    // full path of the first match, the loader's string
  bool found;
};

const char *BaseName(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

int FindLoadedModule(struct dl_phdr_info *info, size_t size, void *data) {
  ModuleSearch *search = static_cast<ModuleSearch *>(data);
  (void)size;
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
  if (strcasecmp(BaseName(info->dlpi_name), search->name) != 0) return 0;
  search->path = info->dlpi_name;
  search->found = true;
  return 1;
}

}  // namespace

HMODULE GetModuleHandleA(const char *name) {
  if (name == nullptr) return dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
  ModuleSearch search{};
  search.name = BaseName(name);
  dl_iterate_phdr(FindLoadedModule, &search);
  if (!search.found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A module handle does not hold a reference on Windows: take the handle of
  // the already loaded module and give the reference back at once.
  void *module = dlopen(search.path, RTLD_LAZY | RTLD_NOLOAD);
  if (module != nullptr) dlclose(module);
  return module;
}

namespace {

// Copies text into a buffer of size characters the way GetModuleFileNameA
// does: truncated and terminated when too long, returning size and setting
// ERROR_INSUFFICIENT_BUFFER.
DWORD CopyModulePath(const char *text, char *path, DWORD size) {
  size_t length = strlen(text);
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (length >= size) {
    memcpy(path, text, size - 1);
    path[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(path, text, length + 1);
  return (DWORD)length;
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, char *path, DWORD size) {
  void *mainProgram = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
  struct link_map *map = nullptr;
  if (module == nullptr || module == mainProgram) {
    // Read straight into the caller's buffer; a link that fills it may have
    // been cut, and is answered as too long.
    if (size == 0) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    ssize_t length = readlink("/proc/self/exe", path, size);
    if (length < 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    if (static_cast<DWORD>(length) >= size) {
      path[size - 1] = '\0';
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return size;
    }
    path[length] = '\0';
    return static_cast<DWORD>(length);
  }
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return CopyModulePath(map->l_name, path, size);
}

// The directory is had from getcwd's own allocation: a buffer of the longest
// path would take 4 KiB of a caller's small stack.
DWORD GetCurrentDirectoryA(DWORD size, char *buffer) {
  char *current = getcwd(nullptr, 0);
  if (current == nullptr) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  const size_t length = strlen(current);
  DWORD answer = static_cast<DWORD>(length + 1);
  if (buffer != nullptr && length + 1 <= size) {
    memcpy(buffer, current, length + 1);
    answer = static_cast<DWORD>(length);
  }
  free(current);
  return answer;
}

BOOL SetCurrentDirectoryA(const char *path) {
  if (path == nullptr || chdir(path) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

// ---- Files ----------------------------------------------------------------

namespace {

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    default: return ERROR_ACCESS_DENIED;
  }
}

// A file without any write permission bit stands for the Windows read-only
// attribute; the test matters because root may open such a file for writing.
bool IsReadOnlyFile(const char *path) {
  struct stat info;
  return stat(path, &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

HANDLE CreateFileA(const char *path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
  int openFlags = O_CLOEXEC;
  int fd;
  FileHandle *file;
  (void)security;
  (void)flags;
  (void)templateFile;
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) openFlags |= O_RDWR;
  else if (access & GENERIC_WRITE) openFlags |= O_WRONLY;
  else openFlags |= O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: openFlags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: openFlags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: openFlags |= O_CREAT; break;
    case OPEN_EXISTING: break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  if ((access & GENERIC_WRITE) && disposition != CREATE_NEW && IsReadOnlyFile(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  fd = open(path, openFlags, 0666);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  // No sharing: hold an exclusive lock for as long as the handle is open, and
  // fail at once when another holder has the file.
  if (shareMode == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  file = static_cast<FileHandle *>(std::malloc(sizeof *file));
  if (file == nullptr) {
    close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  file->header.magic = HANDLE_MAGIC_FILE;
  file->fd = fd;
  return file;
}

BOOL CloseHandle(HANDLE handle) {
  switch (HandleMagic(handle)) {
    case HANDLE_MAGIC_FILE: {
      FileHandle *file = static_cast<FileHandle *>(handle);
      close(file->fd);
      file->header.magic = HANDLE_MAGIC_DEAD;
      free(file);
      return TRUE;
    }
    case HANDLE_MAGIC_EVENT: {
      EventHandle *event = static_cast<EventHandle *>(handle);
      pthread_mutex_lock(&event->mutex);
      event->header.magic = HANDLE_MAGIC_DEAD;
      pthread_cond_broadcast(&event->changed);
      pthread_mutex_unlock(&event->mutex);
      return TRUE; // retired, not freed: see the top of this file
    }
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
  }
}

BOOL DeleteFileA(const char *path) {
  if (path == nullptr || unlink(path) != 0) {
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

// ---- Time -----------------------------------------------------------------

void GetLocalTime(SYSTEMTIME *time) {
  struct timespec now;
  struct tm local;
  clock_gettime(CLOCK_REALTIME, &now);
  localtime_r(&now.tv_sec, &local);
  time->wYear = (WORD)(local.tm_year + 1900);
  time->wMonth = (WORD)(local.tm_mon + 1);
  time->wDayOfWeek = (WORD)local.tm_wday;
  time->wDay = (WORD)local.tm_mday;
  time->wHour = (WORD)local.tm_hour;
  time->wMinute = (WORD)local.tm_min;
  time->wSecond = (WORD)local.tm_sec;
  time->wMilliseconds = (WORD)(now.tv_nsec / 1000000);
}

void Sleep(DWORD milliseconds) {
  if (milliseconds > PAUSE_LIMIT_MS) milliseconds = PAUSE_LIMIT_MS;
  struct timespec wait = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// ---- Events ---------------------------------------------------------------

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, const char *name) {
  EventHandle *event;
  pthread_condattr_t attributes;
  (void)security;
  (void)name;
  event = static_cast<EventHandle *>(std::malloc(sizeof *event));
  if (event == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  event->header.magic = HANDLE_MAGIC_EVENT;
  pthread_mutex_init(&event->mutex, nullptr);
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC); // time-outs immune to clock changes
  pthread_cond_init(&event->changed, &attributes);
  pthread_condattr_destroy(&attributes);
  event->signalled = initialState != FALSE;
  event->manualReset = manualReset != FALSE;
  pthread_mutex_lock(&eventListLock);
  event->older = newestEvent;
  newestEvent = event;
  pthread_mutex_unlock(&eventListLock);
  return event;
}

namespace {

EventHandle *LiveEvent(HANDLE handle) {
  if (HandleMagic(handle) != HANDLE_MAGIC_EVENT) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<EventHandle *>(handle);
}

}  // namespace

BOOL SetEvent(HANDLE handle) {
  EventHandle *event = LiveEvent(handle);
  if (event == nullptr) return FALSE;
  pthread_mutex_lock(&event->mutex);
  event->signalled = true;
  pthread_cond_broadcast(&event->changed);
  pthread_mutex_unlock(&event->mutex);
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  EventHandle *event = LiveEvent(handle);
  if (event == nullptr) return FALSE;
  pthread_mutex_lock(&event->mutex);
  event->signalled = false;
  pthread_mutex_unlock(&event->mutex);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  EventHandle *event = LiveEvent(handle);
  struct timespec deadline;
  DWORD result = WAIT_OBJECT_0;
  if (event == nullptr) return WAIT_FAILED;
  if (milliseconds != INFINITE && milliseconds > WAIT_LIMIT_MS) milliseconds = WAIT_LIMIT_MS;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += (long)(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  pthread_mutex_lock(&event->mutex);
  while (!event->signalled && event->header.magic == HANDLE_MAGIC_EVENT) {
    int waited;
    if (milliseconds == INFINITE) waited = pthread_cond_wait(&event->changed, &event->mutex);
    else waited = pthread_cond_timedwait(&event->changed, &event->mutex, &deadline);
    if (waited == ETIMEDOUT) {
      result = WAIT_TIMEOUT;
      break;
    }
  }
  if (event->header.magic != HANDLE_MAGIC_EVENT) {
    SetLastError(ERROR_INVALID_HANDLE);
    result = WAIT_FAILED;
  } else if (result == WAIT_OBJECT_0 && !event->manualReset) {
    event->signalled = false;
  }
  pthread_mutex_unlock(&event->mutex);
  return result;
}

// ---- User interface -------------------------------------------------------

namespace {

// wsprintfA writes at most 1024 characters including the terminator.
constexpr size_t WSPRINTF_LIMIT = 1024;

void AppendChar(char *buffer, size_t *length, char c) {
  if (*length < WSPRINTF_LIMIT - 1) buffer[(*length)++] = c;
}

void AppendField(char *buffer, size_t *length, const char *text, size_t textLength, int width,
                        int leftAlign, char pad) {
  size_t i;
  size_t padding = (width > 0 && (size_t)width > textLength) ? (size_t)width - textLength : 0;
  // Zero padding goes after a sign.
  if (!leftAlign && pad == '0' && textLength > 0 && text[0] == '-') {
    AppendChar(buffer, length, '-');
    text++;
    textLength--;
  }
  if (!leftAlign)
    for (i = 0; i < padding; i++) AppendChar(buffer, length, pad);
  for (i = 0; i < textLength; i++) AppendChar(buffer, length, text[i]);
  if (leftAlign)
    for (i = 0; i < padding; i++) AppendChar(buffer, length, ' ');
}

}  // namespace

// The Windows formats: %[-][#][0][width][.precision][l|h]{c,d,i,u,x,X,s,%}.
// "long" is 32 bits on Windows, so %ld and %lx take 32-bit values here too.
int wvsprintfA(char *buffer, const char *format, va_list args) {
  size_t length = 0;
  const char *p;
  for (p = format; *p != '\0'; p++) {
    int leftAlign = 0, alternate = 0, width = 0, precision = -1;
    char pad = ' ';
    char digits[48];
    if (*p != '%') {
      AppendChar(buffer, &length, *p);
      continue;
    }
    p++;
    for (;; p++) {
      if (*p == '-') leftAlign = 1;
      else if (*p == '#') alternate = 1;
      else if (*p == '0') pad = '0';
      else break;
    }
    while (isdigit((unsigned char)*p)) width = width * 10 + (*p++ - '0');
    if (*p == '.') {
      precision = 0;
      p++;
      while (isdigit((unsigned char)*p)) precision = precision * 10 + (*p++ - '0');
    }
    if (*p == 'l' || *p == 'h') p++;
    switch (*p) {
      case 'd':
      case 'i': {
        int32_t value = (int32_t)va_arg(args, int);
        int n = snprintf(digits, sizeof digits, "%ld", (long)value);
        AppendField(buffer, &length, digits, (size_t)n, width, leftAlign, pad);
        break;
      }
      case 'u': {
        uint32_t value = (uint32_t)va_arg(args, unsigned int);
        int n = snprintf(digits, sizeof digits, "%lu", (unsigned long)value);
        AppendField(buffer, &length, digits, (size_t)n, width, leftAlign, pad);
        break;
      }
      case 'x':
      case 'X': {
        uint32_t value = (uint32_t)va_arg(args, unsigned int);
        int n = snprintf(digits, sizeof digits, *p == 'x' ? "%s%lx" : "%s%lX",
                         alternate && value ? (*p == 'x' ? "0x" : "0X") : "", (unsigned long)value);
        AppendField(buffer, &length, digits, (size_t)n, width, leftAlign, pad);
        break;
      }
      case 'c': {
        char c = (char)va_arg(args, int);
        AppendField(buffer, &length, &c, 1, width, leftAlign, ' ');
        break;
      }
      case 's': {
        const char *text = va_arg(args, const char *);
        size_t n;
        if (text == nullptr) text = "(null)";
        n = strlen(text);
        if (precision >= 0 && (size_t)precision < n) n = (size_t)precision;
        AppendField(buffer, &length, text, n, width, leftAlign, ' ');
        break;
      }
      case '%':
        AppendChar(buffer, &length, '%');
        break;
      case '\0':
        p--; // a lone '%' at the end prints nothing
        break;
      default:
        AppendChar(buffer, &length, *p);
        break;
    }
  }
  buffer[length] = '\0';
  return (int)length;
}

int wsprintfA(char *buffer, const char *format, ...) {
  va_list args;
  int length;
  va_start(args, format);
  length = wvsprintfA(buffer, format, args);
  va_end(args);
  return length;
}

HWND GetActiveWindow() { return nullptr; }

// No desktop to show a modal box on: report on standard error and answer as
// if the user had pressed OK, so that the calling thread goes on.
int MessageBoxA(HWND owner, const char *text, const char *title, UINT type) {
  size_t length;
  (void)owner;
  (void)type;
  if (!SHOW_BOXES) return IDOK;
  if (text == nullptr) text = "";
  length = strlen(text);
  fprintf(stderr, "[%s] %s%s", title ? title : "Error", text, length > 0 && text[length - 1] == '\n' ? "" : "\n");
  fflush(stderr);
  return IDOK;
}

// ---- Helpers --------------------------------------------------------------

FILE *OpenExclusiveAppend(const char *path) {
  FILE *file = fopen(path, "a+b");
  if (file == nullptr) return nullptr;
  // The lock lives as long as the stream; fclose releases it.
  if (flock(fileno(file), LOCK_EX | LOCK_NB) != 0) {
    fclose(file);
    return nullptr;
  }
  return file;
}
