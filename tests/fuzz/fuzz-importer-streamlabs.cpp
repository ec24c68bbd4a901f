// The SLImporter on arbitrary files.

#include "fuzz-importer.h"
#include "importers/SLImporter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	return fuzz::run_importer<SLImporter>("collection.json", data, size, true);
}
