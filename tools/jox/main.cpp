// The jox command-line tool: creates JOX archives and self-extracting
// executables, and extracts, tests and lists archives through the same core
// the module runs on.
//
//   jox a [switches] ARCHIVE PATH...   create an archive from files and folders
//   jox x [switches] ARCHIVE [DEST]    extract with paths into DEST
//   jox t [switches] ARCHIVE           decode every file and check its CRC-32
//   jox l [switches] ARCHIVE           list names, sizes, times, attributes, flags
#include <string.h>

#include "cli.h"
#include "text/dbcs_table.h"

namespace {

const char kUsage[] =
    "usage: jox a [switches] ARCHIVE PATH...   create an archive from files and folders\n"
    "       jox x [switches] ARCHIVE [DEST]    extract with paths into DEST\n"
    "       jox t [switches] ARCHIVE           decode every file and check its CRC-32\n"
    "       jox l [switches] ARCHIVE           list names, sizes, times, attributes, flags\n"
    "switches: -m0..-m5 method (stored .. best, default -m3), -s solid, -p<password>, -hp<password> (headers too),\n"
    "          -z<file> comment, -sfx<module> self-extracting executable, -o+ overwrite all,\n"
    "          -o- skip existing, -y assume yes, -- end of switches\n"
    "          --ppm=ORDER:MB PPM blocks of that model order (2..16, 19, 22, .. 64) and heap (1..256 MiB),\n"
    "          --ppm=auto PPM where it packs smaller (default at -m4, -m5), --ppm=off LZ only,\n"
    "          --filters=auto filters for executables, images, audio and tables (default), --filters=off\n"
    "for tests: --utf8-names, --large-sizes, --volume-size=<bytes> (ARCHIVE then names the first\n"
    "          volume with a number to count up, e.g. name.part1.jox)\n";

bool startsWith(const WideString& s, const char16_t* prefix) {
  return s.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

// The password text of -p or -hp in the core's ANSI code page.
void takePassword(Switches* s, const WideString& text) {
  s->passwordGiven = true;
  s->password = wideToAnsi(text, kPasswordCapacity);
}

// A positive decimal number; 0 when the text is not one.
long long parseSize(const WideString& text) {
  long long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9' || value > (1LL << 50)) return 0;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// A decimal number of at most three digits; -1 when the text is not one.
int parseSmall(const WideString& text) {
  if (text.empty() || text.size() > 3) return -1;
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// --ppm=ORDER:MB, --ppm=auto or --ppm=off.
bool parsePpm(const WideString& text, PackSettings* pack) {
  if (text == u"auto" || text == u"off") {
    pack->ppm = text == u"auto" ? PpmUse::Auto : PpmUse::Off;
    return true;
  }
  size_t colon = text.find(u':');
  if (colon == WideString::npos) return false;
  int order = parseSmall(text.substr(0, colon)), memory = parseSmall(text.substr(colon + 1));
  if (!validPpmParameters(order, memory)) return false;
  *pack = {PpmUse::Forced, static_cast<uint8_t>(order), static_cast<uint16_t>(memory), pack->filtersOff};
  return true;
}

// One switch into `s`; false when it is not known.
bool parseSwitch(const WideString& arg, Switches* s) {
  if (arg.size() == 3 && startsWith(arg, u"-m") && arg[2] >= u'0' && arg[2] <= u'5') {
    s->method = arg[2] - u'0';
  } else if (arg == u"-s") {
    s->solid = true;
  } else if (startsWith(arg, u"-hp")) {
    takePassword(s, arg.substr(3));
    s->encryptHeaders = true;
  } else if (startsWith(arg, u"-p")) {
    takePassword(s, arg.substr(2));
  } else if (startsWith(arg, u"-sfx") && arg.size() > 4) {
    s->sfxGiven = true;
    s->sfxModule = arg.substr(4);
  } else if (startsWith(arg, u"-z") && arg.size() > 2) {
    s->commentGiven = true;
    s->commentFile = arg.substr(2);
  } else if (arg == u"-o+" || arg == u"-y") {
    s->overwriteAll = true;
  } else if (arg == u"-o-") {
    s->skipExisting = true;
  } else if (arg == u"--utf8-names") {
    s->utf8Names = true;
  } else if (arg == u"--large-sizes") {
    s->largeSizes = true;
  } else if (startsWith(arg, u"--ppm=")) {
    return parsePpm(arg.substr(6), &s->pack);
  } else if (arg == u"--filters=auto" || arg == u"--filters=off") {
    s->pack.filtersOff = arg == u"--filters=off";
  } else if (startsWith(arg, u"--volume-size=")) {
    s->volumeSize = parseSize(arg.substr(14));
    return s->volumeSize > 0;
  } else {
    return false;
  }
  return true;
}

int usageError(const std::string& why) {
  reportToolError(why);
  writeStandardError(kUsage);
  return kUsageExitCode;
}

// Switches anywhere; "--" ends them, so later names may start with '-'.
bool splitArguments(const std::vector<WideString>& args, Switches* s, std::vector<WideString>* names,
                    std::string* bad) {
  bool switchesEnded = false;
  for (const WideString& arg : args) {
    if (!switchesEnded && arg == u"--") {
      switchesEnded = true;
    } else if (!switchesEnded && arg.size() > 1 && arg[0] == u'-') {
      if (!parseSwitch(arg, s)) {
        *bad = wideToUtf8(arg);
        return false;
      }
    } else {
      names->push_back(arg);
    }
  }
  return true;
}

int runCommand(const WideString& command, const Switches& s, const std::vector<WideString>& names) {
  if (command == u"a") {
    if (names.size() < 2) return usageError("jox a needs an archive and at least one path");
    return createArchive(s, names[0], std::vector<WideString>(names.begin() + 1, names.end()));
  }
  if (command == u"x") {
    if (names.empty() || names.size() > 2) return usageError("jox x needs an archive and at most one destination");
    return extractArchive(s, names[0], names.size() > 1 ? names[1] : WideString(), false);
  }
  if (command == u"t" || command == u"l") {
    if (names.size() != 1) return usageError("jox " + wideToUtf8(command) + " needs exactly one archive");
    return command == u"t" ? extractArchive(s, names[0], WideString(), true) : listArchive(s, names[0]);
  }
  return usageError("unknown command: " + wideToUtf8(command));
}

}  // namespace

int main(int argc, char** argv) {
  // Name handling in the core steps by character of the ANSI code page.
  initDbcsTable(&dbcsTable);
  std::vector<WideString> args = commandArguments(argc, argv);
  if (args.empty()) return usageError("no command");
  Switches switches;
  std::vector<WideString> names;
  std::string bad;
  if (!splitArguments(std::vector<WideString>(args.begin() + 1, args.end()), &switches, &names, &bad)) {
    return usageError("unknown switch: " + bad);
  }
  installCliInterface(switches);
  installInterruptHandler();
  int code = runCommand(args[0], switches, names);
  memset(&switches.password[0], 0, switches.password.size());
  return code;
}
