// The extraction driver: one run from start to end. It opens each archive of
// the options, walks its blocks, decides for each file whether it is
// extracted, only decoded (solid archives) or passed over, shows a line per
// file, asks once for a password, follows volumes and hands each file on.
#pragma once

#include "archive/packed_stream.h"
#include "extract/name_list.h"
#include "text/base.h"

class ArchiveReader;
class LzDecoder;

struct ExtractSettings {
  char password[kPasswordCapacity];
  bool shareWrite;
  char destinationPrefix[kNameCapacity];
  WideChar wideDestinationPrefix[kNameCapacity];
  bool restoreSecurity;
  int32_t modificationTimeMode;  // non-zero: stored times are applied
  int32_t creationTimeMode;
  int32_t accessTimeMode;
};
// All zero, false or empty except the modification-time mode, which is 4.
void initExtractSettings(ExtractSettings* settings);

struct ExtractOptions : ExtractSettings {
  char commandLetter;  // 'X' extract with paths; 'T' test: decode, write nothing
  NameList fileMasks;
  NameList exclusionMasks;
  NameList inclusionMasks;
  NameList archiveNames;
  NameList spareList;
};
void initExtractOptions(ExtractOptions* options);

class ExtractJob : public PackedStream {
 public:
  ExtractJob();
  ~ExtractJob() override;

  LzDecoder* decoder;
  int32_t filesProcessed;
  int32_t selectedCount;
  bool allMatchesExact;
  char archiveName[kNameCapacity];
  WideChar wideArchiveName[kNameCapacity];
  char password[kPasswordCapacity];
  bool passwordCancelled;
  bool lastEntryDone;
  char destName[kNameCapacity];
  WideChar wideDestName[kNameCapacity];
  bool verificationSeen;
};

void extractArchives(ExtractJob* job, ExtractOptions* options);
void extractArchive(ExtractJob* job, ExtractOptions* options);
bool processNextBlock(ExtractJob* job, ExtractOptions* options, ArchiveReader* archive, int32_t headerSize);
