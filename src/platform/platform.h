// The narrow platform layer: everything the portable core needs from the
// operating system. There is a Win32 implementation (src/platform/win32) and a
// POSIX one (src/platform/posix); the core never includes a system header for
// these services.
//
// Conventions of the layer, on both sides:
// - Narrow text is in the ANSI code page (1251 on POSIX, matching a Russian
//   Windows); "OEM" text is in the OEM code page (866 on POSIX).
// - Wide text is UTF-16 (WideChar). A null or empty wide name means "use the
//   narrow name".
// - Paths may use '\' or '/'; the POSIX side maps '\' to '/' and converts
//   names to UTF-8 for the file system.
// - Errors are reported through lastError() with Win32 error numbers
//   (the constants below); the POSIX side maps errno onto them.
#pragma once

#include <stdarg.h>

#include "text/base.h"

namespace plat {

// ---- errors -----------------------------------------------------------------
enum : uint32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorNoMoreFiles = 18,
  kErrorWriteFault = 29,
  kErrorReadFault = 30,
  kErrorSharingViolation = 32,
  kErrorHandleDiskFull = 39,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorDiskFull = 112,
  kErrorInsufficientBuffer = 122,
  kErrorInvalidName = 123,
  kErrorDirNotEmpty = 145,
  kErrorAlreadyExists = 183,
  kErrorFilenameTooLong = 206,
};
uint32_t lastError();
void setLastError(uint32_t error);

// ---- platform version ---------------------------------------------------------
// Major version of Windows on the NT family, 0 on the 9x family. The POSIX
// side reports 10: it behaves like an NT system with wide file calls.
int ntMajorVersion();

// ---- files ------------------------------------------------------------------
typedef intptr_t FileHandle;
constexpr FileHandle kNoFile = -1;

enum : unsigned { AccessRead = 1, AccessWrite = 2 };
enum : unsigned { ShareRead = 1, ShareWrite = 2 };
enum Disposition { OpenExisting = 0, CreateAlways = 1 };
enum : unsigned { FlagSequentialScan = 1, FlagBackupSemantics = 2 };
enum SeekOrigin { SeekStart = 0, SeekCurrent = 1, SeekEnd = 2 };
enum FileKind { FileKindUnknown = 0, FileKindDisk = 1, FileKindChar = 2, FileKindPipe = 3 };

// CreateFileA or CreateFileW (wide name given and not empty); kNoFile on failure.
FileHandle openFile(const char* name, const WideChar* wideName, unsigned access, unsigned share,
                    Disposition disposition, unsigned flags);
bool closeFile(FileHandle file);
// ReadFile: true on success with *done bytes (0 at end of file).
bool readFile(FileHandle file, void* buffer, uint32_t count, uint32_t* done);
// WriteFile: true when the call succeeded; *done may be less than count.
bool writeFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* done);
// SetFilePointer with a 64-bit offset; *newPosition receives the new position.
bool seekFile(FileHandle file, int64_t offset, SeekOrigin origin, int64_t* newPosition);
// SetEndOfFile at the current position.
bool truncateFile(FileHandle file);
// SetFileTime; each pointer may be null (that time is left unchanged).
// Times are platform file times: 100 ns units since 1601-01-01 UTC.
bool setFileTimes(FileHandle file, const uint64_t* creation, const uint64_t* access,
                  const uint64_t* modification);
FileKind fileKind(FileHandle file);
// Standard output and error handles, for the command-line tool.
FileHandle standardOutput();
FileHandle standardError();

// ---- names ------------------------------------------------------------------
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
enum : uint32_t {
  AttributeReadOnly = 0x01,
  AttributeHidden = 0x02,
  AttributeSystem = 0x04,
  AttributeDirectory = 0x10,
  AttributeArchive = 0x20,
  AttributeNormal = 0x80,
};
uint32_t getFileAttributes(const char* name, const WideChar* wideName);
bool setFileAttributes(const char* name, const WideChar* wideName, uint32_t attributes);
bool deleteFile(const char* name, const WideChar* wideName);
bool createDirectory(const char* name, const WideChar* wideName);
bool removeDirectory(const char* name, const WideChar* wideName);
bool moveFile(const char* from, const char* to);
// MoveFileEx with no new name and MOVEFILE_DELAY_UNTIL_REBOOT.
bool deleteFileAtReboot(const char* name);

// ---- directory search ---------------------------------------------------------
typedef intptr_t FindHandle;
constexpr FindHandle kNoFind = -1;
struct FindData {
  uint32_t attributes;
  uint64_t size;
  uint64_t creationTime, accessTime, writeTime;  // platform file times (UTC)
  WideChar wideName[260];        // filled by the wide calls
  WideChar wideAlternateName[14];
  char name[260];                // filled by the narrow calls (ANSI)
  char alternateName[14];
};
// FindFirstFileW / FindNextFileW.
FindHandle findFirstWide(const WideChar* pattern, FindData* data);
bool findNextWide(FindHandle handle, FindData* data);
// FindFirstFileA / FindNextFileA.
FindHandle findFirstNarrow(const char* pattern, FindData* data);
bool findNextNarrow(FindHandle handle, FindData* data);
void findClose(FindHandle handle);

// ---- folders and process ------------------------------------------------------
// Each returns the length written (0 on failure), like the Win32 calls.
uint32_t getCurrentDirectory(char* buffer, uint32_t capacity);
bool setCurrentDirectory(const char* path);
uint32_t getFullPathName(const char* path, char* buffer, uint32_t capacity);
uint32_t getTempPath(char* buffer, uint32_t capacity);
uint32_t getModuleFileName(char* buffer, uint32_t capacity);
// The process's whole command line (GetCommandLineA); never null.
const char* commandLine();
bool setEnvironmentVariable(const char* name, const char* value);
// ExpandEnvironmentStringsA: %NAME% replaced; returns the size needed
// including the terminator, 0 on failure.
uint32_t expandEnvironmentStrings(const char* source, char* buffer, uint32_t capacity);

uint32_t tickCount();
void sleepMs(uint32_t milliseconds);
JOX_NORETURN void exitProcess(int code);

// Process heap (HeapAlloc, HeapReAlloc, HeapFree).
void* heapAlloc(size_t size);
void* heapRealloc(void* block, size_t size);
void heapFree(void* block);

// ---- string table -------------------------------------------------------------
// LoadStringA of the module's own string table: the text of `id` (ANSI) cut to
// capacity - 1 characters; returns its length, 0 when there is no such text.
int loadString(unsigned id, char* buffer, int capacity);

// ---- formatting -----------------------------------------------------------------
// wvsprintfA-style formatting (%s, %d, %u, %x, %c and their usual flags) into
// `dest`, cut to capacity - 1 characters; returns the length written.
int formatV(char* dest, int capacity, const char* format, va_list args);

// ---- code pages and letter case ---------------------------------------------------
enum CodePage { CodePageAnsi = 0, CodePageOem = 1 };
// MultiByteToWideChar / WideCharToMultiByte with flags 0. `sourceLength` -1
// means "up to and including the terminator". Returns the number of elements
// written, 0 on failure (including a destination that is too small).
int multiByteToWide(CodePage page, const char* source, int sourceLength, WideChar* dest, int capacity);
int wideToMultiByte(CodePage page, const WideChar* source, int sourceLength, char* dest, int capacity);
// OemToCharBuffA / CharToOemBuffA over `length` bytes; in place allowed.
void oemToAnsiBuffer(const char* source, char* dest, uint32_t length);
void ansiToOemBuffer(const char* source, char* dest, uint32_t length);
// CharUpperA of one character.
char upperChar(char c);
// CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT):
// lengths -1 mean zero-terminated. Returns -1, 0 or 1.
int compareNoCase(const char* a, int lengthA, const char* b, int lengthB);
// lstrcmpiA.
int compareNoCaseWhole(const char* a, const char* b);
// GetCPInfo(CP_ACP).MaxCharSize and IsDBCSLeadByte.
int ansiMaxCharSize();
bool isDbcsLeadByte(uint8_t byte);
// The user's thousands separator (GetLocaleInfoA LOCALE_STHOUSAND), first char.
char thousandsSeparator();

// ---- time ---------------------------------------------------------------------
struct SystemTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
bool fileTimeToLocalFileTime(uint64_t fileTime, uint64_t* localTime);
bool localFileTimeToFileTime(uint64_t localTime, uint64_t* fileTime);
bool fileTimeToSystemTime(uint64_t fileTime, SystemTime* systemTime);
bool systemTimeToFileTime(const SystemTime* systemTime, uint64_t* fileTime);
bool dosDateTimeToFileTime(uint16_t dosDate, uint16_t dosTime, uint64_t* fileTime);

}  // namespace plat
