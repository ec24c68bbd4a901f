// The bundle fuzzer links the face finder in: it is made here, not loaded from its library.

#include "fu-sdk-faces.hpp"

std::unique_ptr<FaceFinder> MakeFaceFinder(const std::string &cascadePath)
{
	return std::make_unique<CascadeFaceFinder>(cascadePath);
}
