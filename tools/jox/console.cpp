/*
 * Provides the tool's console layer: conversions between UTF-8, wide UTF-16 strings and the ANSI
 * code page, writes to standard error and output, command arguments, terminal line reading and
 * interrupt handling, with a Windows and a POSIX version of the platform parts. Arguments and
 * terminal answers become wide strings that callers turn into ANSI for the core, and messages go
 * out as UTF-8. An interrupt only sets runState.stopState to CancelRequested, and the next one
 * ends the process.
 */
#include "console.h"

#include <stdio.h>

#include "frontend/run_state.h"
#include "pack/archive_writer.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Decodes one UTF-8 sequence at `s[*i]`; -1 when it is not valid.
int32_t nextUtf8(const std::string& s, size_t* i) {
  uint8_t c = static_cast<uint8_t>(s[*i]);
  // The lead byte gives the count of continuation bytes, for example 2 for 0xE4. The last of them
  // must lie inside the string.
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || *i + static_cast<size_t>(extra) >= s.size()) return -1;
  static const uint32_t kLeadMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
  // kMinimum is the smallest value each length may encode. For example "\xC1\x81" decodes to 0x41,
  // below 0x80, and is rejected.
  static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
  uint32_t code = c & kLeadMask[extra];
  for (int k = 1; k <= extra; k++) {
    uint8_t b = static_cast<uint8_t>(s[*i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) return -1;
    code = (code << 6) | (b & 0x3F);
  }
  // Over-long forms, surrogates and values past U+10FFFF are not text.
  if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  *i += static_cast<size_t>(extra) + 1;
  return static_cast<int32_t>(code);
}

void writeTo(FILE* stream, const std::string& text) {
#ifdef _WIN32
  // The console shows UTF-8 once its output code page says so.
  static bool codePageSet = false;
  // The static flag makes SetConsoleOutputCP run once per process.
  if (!codePageSet) {
    SetConsoleOutputCP(CP_UTF8);
    codePageSet = true;
  }
#endif
  fwrite(text.data(), 1, text.size(), stream);
  // Each write is flushed, so a prompt shows before input is read.
  fflush(stream);
}

}  // namespace

WideString utf8ToWide(const std::string& text) {
  WideString out;
  for (size_t i = 0; i < text.size();) {
    int32_t code = nextUtf8(text, &i);
    if (code < 0) {
      // An invalid byte becomes a lone low surrogate, 0xDC00 plus its value (0xFF gives 0xDCFF),
      // one unit per byte.
      out += static_cast<WideChar>(0xDC00 + static_cast<uint8_t>(text[i]));
      i++;
    } else if (code >= 0x10000) {
      // Values past 0xFFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
      // and 0xDE00.
      out += static_cast<WideChar>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<WideChar>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<WideChar>(code);
    }
  }
  return out;
}

std::string wideToUtf8(const WideString& text) {
  std::string out;
  // Three bytes per wide unit plus the terminator covers the longest encoding; a result of 0 or
  // less leaves the string empty.
  std::vector<char> buffer(text.size() * 3 + 1);
  int n = wideToUtf8Text(text.c_str(), buffer.data(), static_cast<int>(buffer.size()));
  if (n > 0) out.assign(buffer.data(), static_cast<size_t>(n));
  return out;
}

std::string wideToAnsi(const WideString& text, size_t limit) {
  // Two bytes per character plus a terminator allows for double-byte ANSI pages.
  std::vector<char> buffer(text.size() * 2 + 1);
  if (plat::wideToMultiByte(plat::CodePageAnsi, text.c_str(), -1, buffer.data(), static_cast<int>(buffer.size())) == 0)
    return std::string();
  std::string out(buffer.data());
  // The result is cut to limit - 1 bytes, so it fits a buffer of limit bytes with its terminator.
  if (out.size() >= limit) out.resize(limit - 1);
  return out;
}

WideString ansiToWide(const char* text) {
  size_t length = 0;
  while (text[length]) length++;
  // Each byte gives at most one wide character, plus the terminator; a failed conversion returns
  // an empty string.
  std::vector<WideChar> buffer(length + 1);
  if (plat::multiByteToWide(plat::CodePageAnsi, text, -1, buffer.data(), static_cast<int>(buffer.size())) == 0)
    return WideString();
  return WideString(buffer.data());
}

std::string ansiToUtf8(const char* text) { return wideToUtf8(ansiToWide(text)); }

void writeStandardError(const std::string& utf8) { writeTo(stderr, utf8); }
void writeStandardOutput(const std::string& utf8) { writeTo(stdout, utf8); }

#ifdef _WIN32

std::vector<WideString> commandArguments(int, char**) {
  std::vector<WideString> args;
  int count = 0;
  // argc and argv are ignored: the wide command line is parsed again so arguments outside the ANSI
  // page survive. Entry 0, the program, is skipped, and the list is released with LocalFree.
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; list && i < count; i++) args.push_back(reinterpret_cast<const WideChar*>(list[i]));
  if (list) LocalFree(list);
  return args;
}

namespace {

BOOL WINAPI onConsoleControl(DWORD event) {
  // Returning FALSE passes the event on to default handling; only the first Ctrl+C or Ctrl+Break
  // is absorbed.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (runState.stopState != StopState::None) return FALSE;  // the second one ends the process
  runState.stopState = StopState::CancelRequested;
  return TRUE;
}

}  // namespace

void installInterruptHandler() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

bool haveTerminal() { return _isatty(_fileno(stdin)) != 0; }

bool readTerminalLine(const std::string& prompt, bool hidden, std::string* line) {
  writeStandardError(prompt);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  bool console = GetConsoleMode(input, &mode) != 0;
  // Echo is turned off only for a real console and a hidden prompt; the mode is restored below and
  // a newline is written, since the Enter key was not echoed.
  if (console && hidden) SetConsoleMode(input, mode & ~ENABLE_ECHO_INPUT);
  wchar_t buffer[1024];
  DWORD read = 0;
  // At most 1023 characters are read, and input that is not a console makes the read fail.
  bool ok = console && ReadConsoleW(input, buffer, 1023, &read, nullptr) && read > 0;
  if (console && hidden) {
    SetConsoleMode(input, mode);
    writeStandardError("\n");
  }
  if (!ok) return false;
  WideString text(reinterpret_cast<const WideChar*>(buffer), read);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  *line = wideToUtf8(text);
  return true;
}

#else

std::vector<WideString> commandArguments(int argc, char** argv) {
  std::vector<WideString> args;
  // Arguments are taken as UTF-8; invalid bytes become lone low surrogates.
  for (int i = 1; i < argc; i++) args.push_back(utf8ToWide(argv[i]));
  return args;
}

namespace {

void onInterrupt(int) {
  runState.stopState = StopState::CancelRequested;
  // The next one ends the process.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace

void installInterruptHandler() {
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a terminal read interrupted by Ctrl+C ends as cancelled.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool haveTerminal() { return isatty(STDIN_FILENO) != 0; }

bool readTerminalLine(const std::string& prompt, bool hidden, std::string* line) {
  writeStandardError(prompt);
  termios saved;
  // Echo is changed only when the terminal's settings could be read, so they can be put back.
  // TCSAFLUSH drops typed input that is still pending.
  bool restore = hidden && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  line->clear();
  bool gotAny = false;
  // Reading runs up to a newline and drops every '\r'. An empty line still counts as an answer;
  // end of input at once gives false.
  for (int c; (c = fgetc(stdin)) != EOF;) {
    gotAny = true;
    if (c == '\n') break;
    if (c != '\r') line->push_back(static_cast<char>(c));
  }
  if (restore) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    writeStandardError("\n");
  }
  return gotAny;
}

#endif
