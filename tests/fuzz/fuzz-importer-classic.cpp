// The ClassicImporter on arbitrary files.

#include "fuzz-importer.h"
#include "importers/ClassicImporter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	return fuzz::run_importer<ClassicImporter>("collection.xconfig", data, size);
}
