// The XSplitImporter on arbitrary files.

#include "fuzz-importer.h"
#include "importers/XSplitImporter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	return fuzz::run_importer<XSplitImporter>("Placements.bpres", data, size);
}
