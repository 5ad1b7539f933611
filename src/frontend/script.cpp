/*
 * Interprets a script of name=value lines. Each pass reads every line, splits its value into
 * comma-separated fields and runs a command only when its table entry lists that pass. Commands
 * change runState and drive the dialog through the ScriptHost callbacks. A null callback falls
 * back to a do-nothing stub, so a pass can run without a window. Text and License read the lines
 * that follow as a text block.
 */
#include "frontend/script.h"

#include "frontend/post_actions.h"
#include "frontend/run_state.h"
#include "platform/platform.h"
#include "text/memory.h"

namespace {

// ---- small text helpers -------------------------------------------------------

int lengthOf(const char* text) {
  int n = 0;
  while (text[n]) n++;
  return n;
}

// Copies at most capacity - 1 characters and terminates.
void copyCut(char* dest, const char* source, int capacity) {
  int i = 0;
  for (; i < capacity - 1 && source[i]; i++) dest[i] = source[i];
  dest[i] = 0;
}

// True only when both strings match byte for byte and end at the same point.
bool sameBytes(const char* a, const char* b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}

bool contains(const char* text, char c) {
  for (; *text; text++) {
    if (*text == c) return true;
  }
  return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ---- the host -------------------------------------------------------------------

void noCaption(void*, const char*) {}
void noDestination(void*, const char*) {}
bool noQuestion(void*, const char*, const char*) { return false; }
void noEnd(void*, int) {}
bool noRegistry(char*, int) { return false; }

// Stubs used when no host is set: questions answer no, and no program-files folder is reported.
const ScriptHost kNoHost = {noCaption, noDestination, noDestination, noQuestion, noEnd, noRegistry};
ScriptHost host = kNoHost;

// Stores `value`, or `fallback` when value is null.
template <typename F>
void take(F& field, F value, F fallback) {
  field = value ? value : fallback;
}

}  // namespace

// Each callback is replaced separately, so a partial host keeps stubs for the callbacks it leaves
// null. A null host restores every stub.
void setScriptHost(const ScriptHost* newHost) {
  const ScriptHost& h = newHost ? *newHost : kNoHost;
  take(host.setCaption, h.setCaption, kNoHost.setCaption);
  take(host.addDestination, h.addDestination, kNoHost.addDestination);
  take(host.setDestination, h.setDestination, kNoHost.setDestination);
  take(host.askYesNo, h.askYesNo, kNoHost.askYesNo);
  take(host.endDialog, h.endDialog, kNoHost.endDialog);
  take(host.readProgramFilesDir, h.readProgramFilesDir, kNoHost.readProgramFilesDir);
}

// ---- lines ------------------------------------------------------------------------

namespace {

// %NAME% variables of `raw` expanded into `value`, cut to capacity - 1.
void expandValue(const char* raw, char* value, int capacity) {
  // The call returns the size the expansion needs, terminator included. 0 means failure, and the
  // raw text is then copied. A size up to `capacity` means `value` already holds the full result.
  uint32_t needed = plat::expandEnvironmentStrings(raw, value, static_cast<uint32_t>(capacity));
  if (needed == 0) {
    copyCut(value, raw, capacity);
  } else if (needed > static_cast<uint32_t>(capacity)) {
    // The expansion does not fit: expand into a block of its own and cut.
    char* whole = static_cast<char*>(allocBlock(needed));
    // For example, with capacity 10 and 25 needed, a 25-byte block is expanded and its first 9
    // characters kept. The result is used only when the second call reports the same size;
    // otherwise the raw text is kept.
    if (whole && plat::expandEnvironmentStrings(raw, whole, needed) == needed) {
      copyCut(value, whole, capacity);
    } else {
      copyCut(value, raw, capacity);
    }
    freeBlock(whole);
  }
}

}  // namespace

// Returns the position after the line ending, or null at the end of the text. The first '=' splits
// the name from the value. The '=' itself is dropped, and the value is expanded into `value`.
const char* readScriptLine(const char* text, char* line, char* value, int capacity, bool* truncated,
                           bool* hasValue) {
  if (truncated) *truncated = false;
  if (hasValue) *hasValue = false;
  if (!text || !*text) return nullptr;
  // The '=' is counted too, so the capacity - 1 limit applies to the raw line as a whole.
  int taken = 0;    // characters taken, the first "=" included
  int length = 0;   // characters copied to `line`
  int split = -1;   // where the value starts in `line`
  while (*text) {
    char c = *text;
    if (c == '\r' || c == '\n') {
      text++;
      // After a CR the next character is the LF of the pair; the terminator
      // is never stepped over.
      if (c == '\r' && *text) text++;
      break;
    }
    // At the limit, the rest of the line stays unread and is returned as the next line.
    if (taken == capacity - 1) {
      if (truncated) *truncated = true;
      break;
    }
    taken++;
    text++;
    // The split is made only when a value buffer is given. readTextBlock passes none, so its '='
    // characters stay in the text.
    if (c == '=' && value && split < 0) {
      split = length;
      if (hasValue) *hasValue = true;
      continue;
    }
    line[length++] = c;
  }
  line[length] = 0;
  if (value) {
    value[0] = 0;
    if (split >= 0) {
      // The name and value sit next to each other in `line`. For "Title=Hi", line holds "TitleHi"
      // with split 5, value becomes "Hi", and line is cut back to "Title".
      expandValue(line + split, value, capacity);
      line[split] = 0;
    }
  }
  return text;
}

// ---- fields ---------------------------------------------------------------------------

namespace {

// A quote opens or closes quoting only when another quote follows it. A lone quote is kept as
// text.
bool quoteFollows(const char* text) { return contains(text, '"'); }

}  // namespace

// Returns the position after the comma (blanks skipped) or at the terminator. The call after that
// returns null with an empty field. For example, `"a,b",c` gives "a,b" and then "c".
const char* splitField(const char* text, char* field) {
  field[0] = 0;
  if (!text || !*text) return nullptr;
  const char* start = text;
  bool quoted = false;
  int length = 0;
  while (*text) {
    if (*text == '"') {
      if (text[1] == '"') {
        // A pair at the field start before a comma or the end is an empty
        // quoted field; anywhere else it is one literal quote.
        bool emptyField = text == start && (text[2] == ',' || text[2] == 0);
        if (!emptyField && length < kScriptLineCapacity - 1) field[length++] = '"';
        text += 2;
        continue;
      }
      if (quoted || quoteFollows(text + 1)) {
        quoted = !quoted;
        text++;
        continue;
      }
    } else if (*text == ',' && !quoted) {
      text++;
      while (*text == ' ' || *text == '\t') text++;
      break;
    }
    if (length < kScriptLineCapacity - 1) field[length++] = *text;
    text++;
  }
  field[length] = 0;
  return text;
}

// ---- text blocks ------------------------------------------------------------------------

namespace {

constexpr int kTextBlockCapacity = 65536;

void trimTrailingSpaces(char* line) {
  int n = lengthOf(line);
  while (n > 0 && line[n - 1] == ' ') line[--n] = 0;
}

}  // namespace

char* readTextBlock(const char* text) {
  char* block = static_cast<char*>(allocBlock(kTextBlockCapacity));
  if (!block) return nullptr;
  char* line = static_cast<char*>(allocBlock(kScriptLineCapacity));
  if (!line) {
    freeBlock(block);
    return nullptr;
  }
  int collected = 0;
  bool truncated = false;
  block[0] = 0;
  while ((text = readScriptLine(text, line, nullptr, kScriptLineCapacity, &truncated, nullptr)) != nullptr) {
    // A line starting with '{' is skipped only before any text has been collected. A line starting
    // with '}' ends the block.
    if (collected == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    if (!truncated) trimTrailingSpaces(line);
    int n = lengthOf(line);
    // A cut line gets no CRLF, because its rest comes back as the next line and continues it.
    int added = truncated ? n : n + 2;
    // The first line that would pass the limit ends the block. The lines before it are kept.
    if (collected + added > kTextBlockLimit) break;
    copyBytes(block + collected, line, static_cast<size_t>(n));
    collected += n;
    if (!truncated) {
      block[collected++] = '\r';
      block[collected++] = '\n';
    }
    block[collected] = 0;
  }
  freeBlock(line);
  return block;
}

// ---- Path -----------------------------------------------------------------------------

bool computePathDestination(const char* value, char* destination) {
  // A leading quote is skipped here, and a trailing one is removed at the end. Paths of
  // kNameCapacity characters or more are rejected.
  const char* path = value[0] == '"' ? value + 1 : value;
  int length = lengthOf(path);
  if (length >= kNameCapacity) return false;
  // ".\x" becomes "x", a path relative to the current folder.
  if (path[0] == '.' && path[1] == '\\') {
    copyCut(destination, path + 2, kNameCapacity);
  } else if (path[0] == '\\' || (path[0] && path[1] == ':')) {
    copyCut(destination, path, kNameCapacity);
  } else if (host.readProgramFilesDir(destination, kNameCapacity)) {
    int folder = lengthOf(destination);
    if (folder > 0 && destination[folder - 1] != '\\' && folder < kNameCapacity - 1) {
      destination[folder++] = '\\';
      destination[folder] = 0;
    }
    if (folder + length < kNameCapacity - 1) copyCut(destination + folder, path, kNameCapacity - folder);
  } else {
    copyCut(destination, path, kNameCapacity);
  }
  int end = lengthOf(destination);
  if (end > 0 && destination[end - 1] == '"') destination[end - 1] = 0;
  return true;
}

// ---- commands ---------------------------------------------------------------------------

namespace {

// Everything a command sees of its line.
struct CommandLine {
  void* window;
  ScriptPass pass;
  const char* value;
  bool hasValue;
  // kScriptFieldCount pointers to the line's split fields.
  const char* const* fields;
  const char* afterLine;  // start of the next line (where a text block begins)
};

typedef void (*CommandAction)(const CommandLine& line);

// Appends `piece` to the intro text, "<br>" between two pieces.
void appendIntroText(const char* piece) {
  // Two pieces "Hi" and "There" give "Hi<br>There". When resizing fails, the earlier text stays in
  // place.
  int old = runState.introText ? lengthOf(runState.introText) : 0;
  int separator = old > 0 ? 4 : 0;
  int added = lengthOf(piece);
  char* text = static_cast<char*>(resizeBlock(runState.introText, old + separator + added + 1));
  if (!text) return;
  if (separator) copyBytes(text + old, "<br>", 4);
  copyBytes(text + old + separator, piece, static_cast<size_t>(added) + 1);
  runState.introText = text;
}

void doText(const CommandLine& line) {
  // "Text=value" appends the value. A bare "Text" reads the block that follows the line.
  if (line.hasValue) {
    appendIntroText(line.value);
    return;
  }
  char* block = readTextBlock(line.afterLine);
  if (block) appendIntroText(block);
  freeBlock(block);
}

void doTitle(const CommandLine& line) { host.setCaption(line.window, line.value); }

void doPath(const CommandLine& line) {
  // A destination given with -d makes every Path line ignored.
  if (runState.destinationOverride[0]) return;
  char computed[kNameCapacity];
  if (!computePathDestination(line.value, computed)) return;
  // defaultDestination keeps the computed path. The box shows the saved destination, and both are
  // added as choices when they differ.
  copyCut(runState.defaultDestination, computed, kNameCapacity);
  host.addDestination(line.window, computed);
  char shown[kNameCapacity];
  copyCut(shown, computed, kNameCapacity);
  loadSavedDestination(shown);
  host.setDestination(line.window, shown);
  if (!sameBytes(shown, computed)) host.addDestination(line.window, shown);
}

void doSilent(const CommandLine& line) {
  // Mode 1 is never changed here. "Silent=1" gives 1, while a value without a leading digit gives
  // 2.
  if (runState.silentMode == 1) return;
  runState.silentMode = isDigit(line.value[0]) ? line.value[0] - '0' : 2;
}

void doOverwrite(const CommandLine& line) {
  char c = line.value[0];
  // An empty value or "1" overwrites all, "0" clears both flags, and "2" skips all. Any other
  // value leaves the flags as they were.
  if (c == 0 || c == '1') {
    runState.overwriteAll = true;
    runState.skipAll = false;
  } else if (c == '0') {
    runState.overwriteAll = runState.skipAll = false;
  } else if (c == '2') {
    runState.skipAll = true;
    runState.overwriteAll = false;
  }
}

void doSetup(const CommandLine& line) { runSetupProgram(line.value, false); }
void doPresetup(const CommandLine& line) { runSetupProgram(line.value, true); }
void doShortcut(const CommandLine& line) { createShortcutFromFields(line.fields); }
void doSavePath(const CommandLine&) { runState.savePathEnabled = true; }
void doDelete(const CommandLine& line) { deleteMatching(line.value); }

void doLicense(const CommandLine& line) {
  if (line.value[0]) host.setCaption(line.window, line.value);
  // A later License line replaces the earlier text and frees it.
  freeBlock(runState.licenseText);
  runState.licenseText = readTextBlock(line.afterLine);
}

// "\n" becomes a line break and "\\" one backslash, in place.
void unescapeQuestion(char* text) {
  // For example, `a\nb` becomes a, a line break, then b. Any other backslash is kept.
  char* out = text;
  for (const char* in = text; *in; in++) {
    if (in[0] == '\\' && in[1] == 'n') {
      *out++ = '\n';
      in++;
    } else if (in[0] == '\\' && in[1] == '\\') {
      *out++ = '\\';
      in++;
    } else {
      *out++ = *in;
    }
  }
  *out = 0;
}

// The question and caption of TempMode=question@title or =question,title.
void splitTempModeQuestion(const CommandLine& line, char* question, char* caption) {
  const char* at = nullptr;
  for (const char* p = line.value; *p && !at; p++) {
    if (*p == '@') at = p;
  }
  // The '@' form applies only when the value has no comma and text follows the '@'. "Go?@Setup"
  // gives the question "Go?" and the caption "Setup". Otherwise fields 0 and 1 are used.
  if (!contains(line.value, ',') && at && at[1]) {
    int n = static_cast<int>(at - line.value);
    copyBytes(question, line.value, static_cast<size_t>(n));
    question[n] = 0;
    copyCut(caption, at + 1, kScriptLineCapacity);
  } else {
    copyCut(question, line.fields[0], kScriptLineCapacity);
    copyCut(caption, line.fields[1], kScriptLineCapacity);
  }
  unescapeQuestion(question);
}

void askTempModeQuestion(const CommandLine& line) {
  // One block holds both buffers, with the caption in its second half.
  char* question = static_cast<char*>(allocBlockOrFail(2 * kScriptLineCapacity));
  char* caption = question + kScriptLineCapacity;
  splitTempModeQuestion(line, question, caption);
  bool yes = host.askYesNo(line.window, question, caption);
  freeBlock(question);
  // Answering no cancels the run and ends the dialog with 1.
  if (yes) return;
  runState.tempModeDeclined = true;
  runState.stopState = StopState::CancelRequested;
  host.endDialog(line.window, 1);
}

void doTempMode(const CommandLine& line) {
  // The Prepare pass only marks temp mode and turns interactive mode into automatic mode (2). The
  // later pass picks the folder and may ask the question.
  if (line.pass == ScriptPass::Prepare) {
    runState.tempMode = true;
    if (runState.silentMode == 0) runState.silentMode = 2;
    return;
  }
  chooseTempFolder(line.window);
  // The question is asked only when it has text and the silent mode was not set on the command
  // line.
  if (line.value[0] && !runState.silentFromCommandLine) askTempModeQuestion(line);
}

// One bit for each pass value. kEveryPass covers the values 0 to 7.
constexpr unsigned passBit(ScriptPass pass) { return 1u << static_cast<int>(pass); }
constexpr unsigned kEveryPass = 0xFFu;

struct Command {
  const char* name;
  unsigned passes;
  CommandAction action;
};

// In the stored order: the lookup takes the first entry whose name matches.
const Command kCommands[] = {
    {"Delete", passBit(ScriptPass::PreExtract), doDelete},
    {"Text", passBit(ScriptPass::InitDialog), doText},
    {"Title", passBit(ScriptPass::InitDialog), doTitle},
    {"Path", passBit(ScriptPass::InitDialog), doPath},
    {"Silent", kEveryPass, doSilent},
    {"Overwrite", kEveryPass, doOverwrite},
    {"Setup", passBit(ScriptPass::Finish), doSetup},
    {"TempMode", passBit(ScriptPass::Prepare) | passBit(ScriptPass::AfterLicense), doTempMode},
    {"License", passBit(ScriptPass::LicenseDialog), doLicense},
    {"Presetup", passBit(ScriptPass::PreSetup), doPresetup},
    {"Shortcut", passBit(ScriptPass::PostExtract), doShortcut},
    {"SavePath", passBit(ScriptPass::Prepare), doSavePath},
};

const Command* findCommand(const char* name) {
  for (const Command& command : kCommands) {
    // Names are compared as whole strings, ignoring case, so "text" finds Text.
    if (plat::compareNoCaseWhole(name, command.name) == 0) return &command;
  }
  return nullptr;
}

// The buffers of one pass: too large for the stack of a dialog procedure.
struct PassBuffers {
  char line[kScriptLineCapacity];
  char value[kScriptLineCapacity];
  char fields[kScriptFieldCount][kScriptLineCapacity];
};

}  // namespace

void runScriptPass(void* window, const char* script, ScriptPass pass) {
  if (!script) return;
  PassBuffers* b = static_cast<PassBuffers*>(allocBlockOrFail(sizeof(PassBuffers)));
  const char* fieldList[kScriptFieldCount];
  for (int i = 0; i < kScriptFieldCount; i++) fieldList[i] = b->fields[i];
  bool hasValue = false;
  const char* next = script;
  while ((next = readScriptLine(next, b->line, b->value, kScriptLineCapacity, nullptr, &hasValue)) != nullptr) {
    const char* field = b->value;
    // Every line is split into kScriptFieldCount fields, whether or not a command runs. Fields
    // past the end of the value come out empty.
    for (int i = 0; i < kScriptFieldCount; i++) field = splitField(field, b->fields[i]);
    const Command* command = findCommand(b->line);
    if (!command || !(command->passes & passBit(pass))) continue;
    // afterLine points at the start of the next line, where a text block starts.
    CommandLine line = {window, pass, b->value, hasValue, fieldList, next};
    command->action(line);
  }
  freeBlock(b);
}
