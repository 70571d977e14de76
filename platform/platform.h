/* platform.h - the operating-system services the library and the simulated
 * vendor libraries use, and nothing more.
 *
 * The code calls these services by their Windows names. On Windows they are the
 * real API from the system headers. Elsewhere (the Linux development build)
 * platform_unix.c implements the same names with the behaviour the library
 * relies on: Windows error codes, event semantics, wsprintfA's formats, and a
 * MessageBoxA that reports on standard error instead of blocking.
 *
 * Divisions: types and constants; dynamic loading; modules and directories;
 * files; time; events; user interface; helpers that have no Windows name.
 */
#ifndef VIZODOZU_PLATFORM_H
#define VIZODOZU_PLATFORM_H

#include <stdio.h>

#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#else /* !_WIN32 */

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Types and constants ------------------------------------------------ */
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int BOOL;
typedef unsigned int UINT;
typedef void *HANDLE;
typedef void *HMODULE;
typedef void *HWND;
typedef void *LPSECURITY_ATTRIBUTES;          /* always passed as NULL here */
typedef void (*FARPROC)(void);

typedef struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu

#define GENERIC_READ  0x80000000u
#define GENERIC_WRITE 0x40000000u
#define CREATE_NEW    1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS   4u
#define FILE_ATTRIBUTE_NORMAL 0x80u

#define WAIT_OBJECT_0  0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT   0x00000102u
#define WAIT_FAILED    0xFFFFFFFFu

#define MB_OK 0x00000000u
#define IDOK  1

/* Windows error codes that this layer reports through GetLastError. */
#define ERROR_FILE_NOT_FOUND       2u
#define ERROR_PATH_NOT_FOUND       3u
#define ERROR_ACCESS_DENIED        5u
#define ERROR_INVALID_HANDLE       6u
#define ERROR_NOT_ENOUGH_MEMORY    8u
#define ERROR_SHARING_VIOLATION    32u
#define ERROR_FILE_EXISTS          80u
#define ERROR_INVALID_PARAMETER    87u
#define ERROR_INSUFFICIENT_BUFFER  122u
#define ERROR_MOD_NOT_FOUND        126u
#define ERROR_PROC_NOT_FOUND       127u
#define ERROR_BAD_EXE_FORMAT       193u
#define ERROR_FILENAME_EXCED_RANGE 206u

/* ---- Dynamic loading ----------------------------------------------------- */
HMODULE LoadLibraryA(const char *path);
FARPROC GetProcAddress(HMODULE module, const char *name);
BOOL FreeLibrary(HMODULE module);
DWORD GetLastError(void);
void SetLastError(DWORD code);

/* ---- Modules and directories -------------------------------------------- */
HMODULE GetModuleHandleA(const char *name);
DWORD GetModuleFileNameA(HMODULE module, char *path, DWORD size);
DWORD GetCurrentDirectoryA(DWORD size, char *buffer);
BOOL SetCurrentDirectoryA(const char *path);

/* ---- Files ---------------------------------------------------------------- */
HANDLE CreateFileA(const char *path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL DeleteFileA(const char *path);

/* ---- Time ----------------------------------------------------------------- */
void GetLocalTime(SYSTEMTIME *time);
void Sleep(DWORD milliseconds);

/* ---- Events --------------------------------------------------------------- */
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, const char *name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

/* ---- User interface ------------------------------------------------------- */
int wsprintfA(char *buffer, const char *format, ...);
int wvsprintfA(char *buffer, const char *format, va_list args);
HWND GetActiveWindow(void);
int MessageBoxA(HWND owner, const char *text, const char *title, UINT type);

#ifdef __cplusplus
}
#endif

#endif /* !_WIN32 */

/* ---- Helpers that have no Windows name ------------------------------------ */
#ifdef __cplusplus
extern "C" {
#endif

/* Opens a file for appending in binary mode, refusing (NULL) while another
 * program holds it open without sharing, and holding it so while open. */
FILE *OpenExclusiveAppend(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* VIZODOZU_PLATFORM_H */
