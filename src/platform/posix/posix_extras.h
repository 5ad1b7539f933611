// Services of the POSIX platform layer that have no Windows counterpart.
#pragma once

namespace plat {

// Sets the text that commandLine() returns (ANSI). The process starts with
// the program's own name, quoted when it holds a space. A null text restores
// that default. The text is copied.
void setCommandLine(const char* text);

// Called by exitProcess instead of ending the process, when set (the fuzz
// targets jump back to their driver from the fatal paths). A hook that
// returns makes exitProcess end the process after all.
void setExitHook(void (*hook)(int code));

}  // namespace plat
