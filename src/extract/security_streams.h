// Security descriptors ("ACL" sub-blocks) and alternate data streams ("STM"
// sub-blocks) stored after a file or folder, restored on the NT family.
#pragma once

#include "text/base.h"

class ArchiveReader;
struct ExtractSettings;

void applySubBlock(ExtractSettings* settings, ArchiveReader* archive, const char* name, const WideChar* wideName);
void applySecurityData(ArchiveReader* archive, const char* name, const WideChar* wideName);
void enableBackupPrivileges();
void restoreStream(ArchiveReader* archive, const char* name, const WideChar* wideName);
