// The actions around the extraction that script commands trigger: setup
// programs, the temporary folder, shortcuts, the saved destination and
// deleting earlier files. They work relative to the current folder of the
// process, which the start dialog sets to the destination. The module
// implements them with the shell and the registry (src/frontend/win32).
#pragma once

#include "text/base.h"

// Setup (isPresetup false) and Presetup (true): starts `command`.
void runSetupProgram(const char* command, bool isPresetup);
// Returns when `process` has ended; meanwhile takes one pending window
// message every 10 ms without dispatching it.
void waitForProcess(void* process);
// Picks a new temporary folder name and writes it into control 101 of
// `window` (the destination box of the start dialog).
void chooseTempFolder(void* window);
void removeTempFolder();
// SavePath: the destination chosen for runState.defaultDestination.
void saveDestination(const char* chosen);
// Replaces `path` (kNameCapacity bytes) by the destination saved for it.
void loadSavedDestination(char* path);
// Delete: removes what matches `mask` in the current folder.
void deleteMatching(const char* mask);
// Shortcut: fields 0 to 5 of the command (kind, target, subfolder,
// description, name, icon).
void createShortcutFromFields(const char* const* fields);
// One shell link file; each optional text may be null. True when saved.
bool createShortcut(const char* target, const char* linkPath, const char* description, const char* arguments,
                    const char* iconPath);
