// The message catalog: translations of texts and dialogs carried in the
// module file in front of the archive. Without a catalog every text is shown
// as the resources have it.
#pragma once

#include "text/base.h"

enum CatalogKind : char {
  CatalogKindMessage = 's',  // a message loaded by id
  CatalogKindDialog = '$',   // a dialog title or control text
};

// Loads the catalog block from `fileName` (the module's own file); silently
// leaves the module without a catalog on any failure.
void loadCatalog(const char* fileName);
void freeCatalog();
bool catalogLoaded();
// The translation of `source` into `output` (which may be `source`), cut to
// `capacity` - 1 characters; a copy of the source when there is none.
void translate(const char* source, char* output, int capacity, const char* context, CatalogKind kind);
