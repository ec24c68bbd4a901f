#include "app/program-entry.hpp"
#include "window/studio-windows.hpp"

int main(int argc, char **argv)
{
	InstallStudioWindows();
	return TavixMain(argc, argv);
}
