// The UserInterface the jox tool installs: the module's log lines go to
// standard error in UTF-8 (error lines marked), and the prompts are answered
// from the switches or, when standard input is a terminal, asked there.
#include <string.h>

#include "archive/error_reporter.h"
#include "cli.h"
#include "frontend/run_state.h"
#include "ui/user_interface.h"

namespace {

void logLineToTerminal(const char* text, bool isError) {
  if (!text[0]) return;  // a message without text (ids the string table lacks)
  std::string line = isError ? "error: " : "";
  writeStandardError(line + ansiToUtf8(text) + "\n");
}

void noProgress(int) {}
void noPump() {}
void noFinish() {}

// Copies a terminal answer (UTF-8) into the core's narrow buffer.
void storeAnsi(const std::string& utf8, char* out, size_t capacity) {
  std::string ansi = wideToAnsi(utf8ToWide(utf8), capacity);
  memcpy(out, ansi.c_str(), ansi.size() + 1);
}

int askPasswordPrompt(int purpose, const char* name, char* entered) {
  if (!haveTerminal()) return 0;
  std::string answer;
  std::string prompt = "Введите пароль для зашифрованного файла: " + ansiToUtf8(name) + "\n> ";
  if (!readTerminalLine(prompt, true, &answer)) return 0;
  storeAnsi(answer, entered, kPasswordCapacity);
  return 1;
}

// The choices of the replace question: 1 yes, 2 no, 3 yes to all, 4 another
// name, 5 cancel, 6 no to all. The letters are the dialog's accelerators,
// Latin or Cyrillic.
int replaceChoice(const std::string& answer) {
  static const struct {
    const char* keys[3];
    int choice;
  } kChoices[] = {
      {{"y", "д", "Д"}, 1}, {{"n", "н", "Н"}, 2}, {{"a", "в", "В"}, 3},
      {{"r", "и", "И"}, 4}, {{"c", "о", "О"}, 5}, {{"s", "с", "С"}, 6},
  };
  std::string key = answer;
  if (key.size() == 1) key[0] = static_cast<char>(key[0] | 0x20);  // Latin lower case
  for (const auto& c : kChoices) {
    for (const char* k : c.keys) {
      if (key == k) return c.choice;
    }
  }
  return 0;
}

int askReplace(const char* fileName, uint32_t, uint32_t) {
  if (!haveTerminal()) return 2;  // no one to ask: keep the existing file
  std::string prompt = "Файл уже существует: " + ansiToUtf8(fileName) +
                       "\nВы хотите заменить существующий файл? [Д]а (y), Да для [в]сех (a), "
                       "Другое [и]мя (r), [Н]ет (n), Нет для в[с]ех (s), [О]тмена (c): ";
  for (;;) {
    std::string answer;
    if (!readTerminalLine(prompt, false, &answer)) return 5;
    int choice = replaceChoice(answer);
    if (choice) return choice;
  }
}

bool askRename(char* fileName) {
  if (!haveTerminal()) return false;
  std::string answer;
  std::string prompt = "Переименовать файл: " + ansiToUtf8(fileName) + "\nв: ";
  if (!readTerminalLine(prompt, false, &answer) || answer.empty()) return false;
  storeAnsi(answer, fileName, kNameCapacity);
  return true;
}

bool askNextVolume(char* volumeName) {
  if (!haveTerminal()) return false;
  std::string answer;
  std::string prompt = "Для продолжения распаковки нужен следующий том: " + ansiToUtf8(volumeName) + "\n> ";
  if (!readTerminalLine(prompt, false, &answer)) return false;
  if (!answer.empty()) storeAnsi(answer, volumeName, kNameCapacity);
  return true;
}

bool askRetry(const char* text, const char* caption) {
  if (!haveTerminal()) return false;
  std::string answer;
  std::string prompt = ansiToUtf8(caption) + ": " + ansiToUtf8(text) + " [r/c]: ";
  return readTerminalLine(prompt, false, &answer) && (answer == "r" || answer == "R");
}

const UserInterface kCliInterface = {logLineToTerminal, noProgress, noPump,        noFinish, askPasswordPrompt,
                                     askReplace,        askRename,  askNextVolume, askRetry};

}  // namespace

void installCliInterface(const Switches& switches) {
  resetRunState();
  if (switches.passwordGiven && !switches.password.empty()) {
    // The password prompt answers with this one without asking.
    memcpy(runState.archivePassword, switches.password.c_str(), switches.password.size() + 1);
  }
  runState.overwriteAll = switches.overwriteAll;
  runState.skipAll = switches.skipExisting && !switches.overwriteAll;
  setUserInterface(&kCliInterface);
}

int finalExitCode() {
  if (currentExitCode() == ExitOk && runState.stopState == StopState::CancelRequested) {
    recordExitCode(ExitCancelled);
  }
  return currentExitCode();
}

void reportToolError(const std::string& utf8) { writeStandardError("jox: " + utf8 + "\n"); }

bool askPasswordOnTerminal(std::string* password) {
  if (!haveTerminal()) return false;
  std::string first, second;
  if (!readTerminalLine("Enter password: ", true, &first) || first.empty()) return false;
  if (!readTerminalLine("Repeat password: ", true, &second) || second != first) return false;
  *password = wideToAnsi(utf8ToWide(first), kPasswordCapacity);
  return true;
}
