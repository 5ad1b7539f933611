// The questions asked during a run. Each decides whether a dialog is needed
// at all, turns the answer into the form its caller expects and records
// answers that hold for the rest of the run in RunState.
#pragma once

#include "text/base.h"

// `purpose` 1: a file's password; 2: the password of encrypted headers.
// `password` receives at most `capacity` bytes; true when it is not empty.
bool askPassword(int purpose, const char* name, char* password, int capacity);
// `answer` receives 'Y', 'N', 'R' or 'C' (unchanged when no dialog could be
// shown); `fileName` (1024 bytes) may be renamed.
void askOverwrite(char* answer, char* fileName, uint32_t newSize, uint32_t newDosTime);
// `volumeName` (1024 bytes) in and out; false when the user cancelled.
bool askForNextVolume(char* volumeName);
