// File-system operations by name. Each uses the platform's wide call when
// wide calls are available and the wide name is given and not empty, and
// the narrow call otherwise. They report through their results only.
#pragma once

#include "fs/time_record.h"
#include "text/base.h"

bool fileExists(const char* name, const WideChar* wideName);
// The attributes, 0xFFFFFFFF when the name does not exist.
uint32_t getAttributes(const char* name, const WideChar* wideName);
// Valid attributes with the folder bit.
bool isFolderAttribute(uint32_t attributes);
bool setAttributes(const char* name, const WideChar* wideName, uint32_t attributes);
inline bool clearAttributes(const char* name, const WideChar* wideName) { return setAttributes(name, wideName, 0); }
bool deleteFileByName(const char* name, const WideChar* wideName);

enum CreateFolderResult : int {
  FolderCreated = 0,
  FolderFailed = 1,         // for example it exists already
  FolderParentMissing = 2,  // the platform said file or path not found
};
// Creates one folder and sets its attributes.
int createDirectoryEntry(const char* name, const WideChar* wideName, uint32_t attributes);
// Creates the folder before every '\' of the path and, unless `lastIsFile`
// or the path ends in a separator, the whole path. True only when every
// creation succeeded (an existing folder counts as a failure); the
// platform's last error stays as the last failing call left it.
bool createPathDirectories(const char* path, const WideChar* widePath, bool lastIsFile);
// Applies the set ones of the given times (each may be null) by name;
// a read-only file is made writable for that and restored. Only with wide
// calls available.
void setTimesByName(const char* name, const TimeRecord* modification, const TimeRecord* creation,
                    const TimeRecord* access);
