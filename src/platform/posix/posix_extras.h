// Services of the POSIX platform layer that have no Windows counterpart.
#pragma once

namespace plat {

// Sets the text that commandLine() returns (ANSI). The process starts with
// the program's own name, quoted when it holds a space. A null text restores
// that default. The text is copied.
void setCommandLine(const char* text);

}  // namespace plat
