// Volume switching: closing the current volume, naming and opening the next
// one (asking the user when it cannot be found) and finding the header that
// continues the current file.
#pragma once

#include "text/base.h"

class ArchiveReader;
class PackedStream;

bool switchToNextVolume(ArchiveReader* archive, PackedStream* stream, char commandLetter);
// Changes `name` (1024 bytes) in place into the next volume's name.
void nextVolumeName(char* name, bool oldNumbering);
void nextVolumeName(WideChar* name, bool oldNumbering);
// The position of the last digit of the volume number in `name`.
char* findVolumeNumberEnd(char* name);
WideChar* findVolumeNumberEnd(WideChar* name);
