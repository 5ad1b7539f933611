// The module's switches: -d<folder>, -el, -p<password>, -s, -s1, -s2 and
// -sp<parameters>, with "/" or "-" and letters in either case.
#pragma once

// Reads the switches of the whole command line (program name first) into
// runState. Unknown and malformed switches are ignored; a later switch of the
// same kind overwrites an earlier one.
void parseCommandLine(const char* commandLine);

// One token of a command line: up to the next space or tab outside double
// quotes, the quotes removed, at most capacity - 1 characters kept (further
// characters of the token are read and dropped). Returns the position after
// the token, or null when only blanks are left.
const char* readCommandToken(const char* text, char* token, int capacity);
