/*
 * Splits a command line into tokens separated by blanks, with double quotes keeping blanks inside
 * a token. The recognised switches are stored in runState. -d, -p and -sp copy their text, cut to
 * the field's size. -el sets the elevated flag, and the -s forms set the silent mode.
 */
#include "frontend/command_line.h"

#include "frontend/run_state.h"
#include "text/base.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The rest of a switch token into a fixed buffer, cut to fit.
void copySwitchValue(char* dest, int capacity, const char* value) {
  int i = 0;
  for (; i < capacity - 1 && value[i]; i++) dest[i] = value[i];
  dest[i] = 0;
}

// -s, -s1, -s2 and -sp: `rest` follows the letter S.
void takeSilentSwitch(const char* rest) {
  // "-s" and "-s1" both give mode 1, and "-s2" gives mode 2. "-sp" keeps the parameters without
  // touching the mode. Any other -s form is ignored.
  if (rest[0] == 0 || rest[0] == '1') {
    runState.silentMode = 1;
    runState.silentFromCommandLine = true;
  } else if (rest[0] == '2') {
    runState.silentMode = 2;
    runState.silentFromCommandLine = true;
  } else if (upperAscii(rest[0]) == 'P') {
    copySwitchValue(runState.setupParameters, sizeof(runState.setupParameters), rest + 1);
  }
}

void takeSwitch(const char* token) {
  if (token[0] != '/' && token[0] != '-') return;
  // A token of one character reaches the default case, so `rest` is never read for it.
  const char* rest = token + 2;
  switch (upperAscii(token[1])) {
    case 'D':
      copySwitchValue(runState.destinationOverride, sizeof(runState.destinationOverride), rest);
      break;
    case 'E':
      // Exactly "-el": a longer token is some other, unknown switch.
      if (upperAscii(rest[0]) == 'L' && rest[1] == 0) runState.elevatedInstance = true;
      break;
    case 'P':
      copySwitchValue(runState.archivePassword, sizeof(runState.archivePassword), rest);
      break;
    case 'S':
      takeSilentSwitch(rest);
      break;
    default:
      break;
  }
}

}  // namespace

const char* readCommandToken(const char* text, char* token, int capacity) {
  while (isBlank(*text)) text++;
  if (*text == 0) return nullptr;
  bool quoted = false;
  int length = 0;
  // Quotes toggle the quoted state and are dropped, so `-d"C:\My Dir"` becomes `-dC:\My Dir`.
  for (; *text && (quoted || !isBlank(*text)); text++) {
    if (*text == '"') {
      quoted = !quoted;
    } else if (length < capacity - 1) {
      token[length++] = *text;
    }
  }
  token[length] = 0;
  return text;
}

void parseCommandLine(const char* commandLine) {
  if (!commandLine) return;
  char token[kNameCapacity];
  // The first token is the program name.
  const char* next = readCommandToken(commandLine, token, sizeof(token));
  while (next && (next = readCommandToken(next, token, sizeof(token))) != nullptr) takeSwitch(token);
}
