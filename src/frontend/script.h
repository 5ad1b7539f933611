// The comment script: the archive comment read as setup commands (Path,
// Silent, Overwrite, Setup, Presetup, TempMode, License, Shortcut, SavePath,
// Delete, Text, Title). The whole script runs once per pass; each command acts
// only in its own passes. The logic is portable; what a command does to a
// window or reads from the registry goes through a ScriptHost.
#pragma once

#include "text/base.h"

enum class ScriptPass : int {
  InitDialog = 0,     // while the start dialog is set up
  AfterLicense = 1,   // after the license was accepted or not shown
  PreExtract = 2,     // extraction starts, after PreSetup
  LicenseDialog = 3,  // while the license dialog is set up
  Finish = 4,         // last, only after a clean run (no window)
  PreSetup = 5,       // extraction starts, first
  PostExtract = 6,    // right after the extraction
  Prepare = 7,        // first, right after the comment is read
};

// Script lines, values and fields hold this many bytes, terminator included.
constexpr int kScriptLineCapacity = 4096;
constexpr int kScriptFieldCount = 6;
// A text block holds at most this many bytes of text.
constexpr int kTextBlockLimit = 65533;

// What the commands need from the windows and the system. `window` is the
// window handed to the pass (the start dialog or the license dialog).
struct ScriptHost {
  void (*setCaption)(void* window, const char* text);
  // Adds an item to the list of the destination combo box (control 101).
  void (*addDestination)(void* window, const char* path);
  // Sets the text of the destination combo box.
  void (*setDestination)(void* window, const char* path);
  // A Yes/No question with the question icon; true for Yes.
  bool (*askYesNo)(void* window, const char* question, const char* caption);
  void (*endDialog)(void* window, int result);
  // The "ProgramFilesDir" value of HKEY_LOCAL_MACHINE
  // "Software\Microsoft\Windows\CurrentVersion"; false when it cannot be read.
  bool (*readProgramFilesDir)(char* folder, int capacity);
};
// Without a host (or for fields left null) the window effects do nothing,
// questions are answered No and the registry has no value.
void setScriptHost(const ScriptHost* host);

// One line of `text` into `line` (at most capacity - 1 characters). With a
// `value` buffer the line is split at its first "=": `line` keeps the name,
// `value` gets the rest with %NAME% variables expanded. Returns the start of
// the next line, or null when `text` is null or at its end.
const char* readScriptLine(const char* text, char* line, char* value, int capacity, bool* truncated,
                           bool* hasValue);
// The next comma-separated field of `text` into `field` (kScriptLineCapacity
// bytes). Returns where the next field starts (the terminating NUL after the
// last one), or null when `text` is null or empty.
const char* splitField(const char* text, char* field);
// The text block that follows a Text or License line; a new heap string owned
// by the caller, null when memory is short.
char* readTextBlock(const char* text);
// Runs every command of `script` that belongs to `pass`.
void runScriptPass(void* window, const char* script, ScriptPass pass);

// The destination for a Path value, or false when the value is ignored
// (1024 characters or longer). `destination` has kNameCapacity bytes.
bool computePathDestination(const char* value, char* destination);
