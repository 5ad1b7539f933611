#include "ui/message_catalog.h"

#include "text/memory.h"

// The catalog reader comes with dialog localisation; until then the module
// runs without a catalog, which is the behaviour of a module that has none.

void loadCatalog(const char*) {}
void freeCatalog() {}
bool catalogLoaded() { return false; }

void translate(const char* source, char* output, int capacity, const char*, CatalogKind) {
  if (source == output || capacity <= 0) return;
  int i = 0;
  for (; i < capacity - 1 && source[i]; i++) output[i] = source[i];
  output[i] = 0;
}
