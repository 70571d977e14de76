// platform.h - the operating-system services the library and the simulated
// vendor libraries use, and nothing more.
//
// The code calls these services by their Windows names. On Windows they are the
// real API from the system headers. Elsewhere (the Linux development build)
// platform_unix.cpp implements the same names with the behaviour the library
// relies on: Windows error codes, event semantics, wsprintfA's formats, and a
// MessageBoxA that reports on standard error instead of blocking.
//
// Divisions: types and constants; dynamic loading; modules and directories;
// files; time; events; user interface; helpers that have no Windows name.
#pragma once

#include <cstdio>

#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#else  // !_WIN32

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Types and constants ----------------------------------------------------
using DWORD = uint32_t;
using WORD = uint16_t;
using BOOL = int;
using UINT = unsigned int;
using HANDLE = void *;
using HMODULE = void *;
using HWND = void *;
using LPSECURITY_ATTRIBUTES = void *;  // always passed as null here
using FARPROC = void (*)();

struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr DWORD MAX_PATH = 260;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD CREATE_NEW = 1u;
inline constexpr DWORD CREATE_ALWAYS = 2u;
inline constexpr DWORD OPEN_EXISTING = 3u;
inline constexpr DWORD OPEN_ALWAYS = 4u;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80u;

inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080u;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

inline constexpr UINT MB_OK = 0x00000000u;
inline constexpr int IDOK = 1;

// Windows error codes that this layer reports through GetLastError.
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2u;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3u;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5u;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6u;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8u;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32u;
inline constexpr DWORD ERROR_FILE_EXISTS = 80u;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87u;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122u;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126u;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127u;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193u;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206u;

// ---- Dynamic loading ----------------------------------------------------------
HMODULE LoadLibraryA(const char *path);
FARPROC GetProcAddress(HMODULE module, const char *name);
BOOL FreeLibrary(HMODULE module);
DWORD GetLastError();
void SetLastError(DWORD code);

// ---- Modules and directories ------------------------------------------------
HMODULE GetModuleHandleA(const char *name);
DWORD GetModuleFileNameA(HMODULE module, char *path, DWORD size);
DWORD GetCurrentDirectoryA(DWORD size, char *buffer);
BOOL SetCurrentDirectoryA(const char *path);

// ---- Files ------------------------------------------------------------------
HANDLE CreateFileA(const char *path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL DeleteFileA(const char *path);

// ---- Time -------------------------------------------------------------------
void GetLocalTime(SYSTEMTIME *time);
void Sleep(DWORD milliseconds);

// ---- Events -----------------------------------------------------------------
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, const char *name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// ---- User interface -----------------------------------------------------------
int wsprintfA(char *buffer, const char *format, ...);
int wvsprintfA(char *buffer, const char *format, va_list args);
HWND GetActiveWindow();
int MessageBoxA(HWND owner, const char *text, const char *title, UINT type);

#endif  // !_WIN32

// ---- Helpers that have no Windows name ----------------------------------------

// Opens a file for appending in binary mode, refusing (null) while another
// program holds it open without sharing, and holding it so while open.
FILE *OpenExclusiveAppend(const char *path);
