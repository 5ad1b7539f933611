// The jox tool's command line: the switches of all commands, and the
// commands themselves (create, extract and test, list).
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "pack/packer.h"

struct Switches {
  int method = 3;              // -m0 stored .. -m5 best; normal by default
  bool solid = false;          // -s
  bool passwordGiven = false;  // -p or -hp, with or without text
  std::string password;        // ANSI, at most 127 bytes
  bool encryptHeaders = false; // -hp
  bool commentGiven = false;
  WideString commentFile;      // -z<file>
  bool sfxGiven = false;
  WideString sfxModule;        // -sfx<module>
  bool overwriteAll = false;   // -o+ or -y
  bool skipExisting = false;   // -o-
  bool utf8Names = false;      // --utf8-names
  bool largeSizes = false;     // --large-sizes: 64-bit sizes on every file header
  long long volumeSize = 0;    // --volume-size=<bytes>: split into volumes (tests)
  PackSettings pack = {};      // --ppm=ORDER:MB|auto|off, --filters=auto|off
};

// Exit code for a command line the tool does not understand.
constexpr int kUsageExitCode = 2;

// Each returns the process exit code.
int createArchive(const Switches& switches, const WideString& archive, const std::vector<WideString>& paths);
int extractArchive(const Switches& switches, const WideString& archive, const WideString& destination,
                   bool testOnly);
int listArchive(const Switches& switches, const WideString& archive);

// Installs the tool's UserInterface: log lines to standard error, prompts
// answered from the switches or asked on the terminal.
void installCliInterface(const Switches& switches);
// The exit code the run ends with: the recorded one, or 255 when the user
// cancelled and nothing else was recorded.
int finalExitCode();
// Prints a line of the tool's own (UTF-8) to standard error.
void reportToolError(const std::string& utf8);
// The password for encryption when -p or -hp came without text: asked on the
// terminal; false when there is none or the answer is empty.
bool askPasswordOnTerminal(std::string* password);
