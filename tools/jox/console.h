// The terminal side of the jox tool: command-line arguments as wide text,
// text conversions between the core's ANSI code page, UTF-16 and the
// terminal's UTF-8, output to standard error and standard output, and
// prompts read from the terminal (with echo off for passwords).
#pragma once

#include <string>
#include <vector>

#include "text/base.h"

typedef std::u16string WideString;

// The program's arguments after the program name, as UTF-16. On POSIX the
// arguments are UTF-8; bytes that are not valid UTF-8 become U+DC00 + byte,
// the form in which the platform layer keeps such file names.
std::vector<WideString> commandArguments(int argc, char** argv);

WideString utf8ToWide(const std::string& text);
std::string wideToUtf8(const WideString& text);
// The core's narrow text (ANSI code page) and back; characters the code
// page lacks become '?'. The result is cut to `limit` - 1 bytes.
std::string wideToAnsi(const WideString& text, size_t limit = kNameCapacity);
WideString ansiToWide(const char* text);
std::string ansiToUtf8(const char* text);

void writeStandardError(const std::string& utf8);
void writeStandardOutput(const std::string& utf8);

// Ctrl+C (or a termination request) asks the run to stop, as the module's
// Cancel button does: the core ends at its next check with exit code 255 and
// deletes partial output. A second Ctrl+C ends the process at once.
void installInterruptHandler();

// True when standard input is a terminal, so questions can be asked.
bool haveTerminal();
// Shows `prompt` on standard error and reads one line from the terminal
// (without echo when `hidden`); false at end of input.
bool readTerminalLine(const std::string& prompt, bool hidden, std::string* line);
