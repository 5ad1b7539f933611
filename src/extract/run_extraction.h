// One extraction run, as the start dialog starts it: every file of the
// archive `archiveName` (the module's own file) into the current folder.
#pragma once

void runExtraction(const char* archiveName);
