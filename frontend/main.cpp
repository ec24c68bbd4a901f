/*
 * Registers the studio's window factory and hooks, then runs TavixMain.
 */
#include "app/program-entry.hpp"
#include "launch/studio-windows.hpp"

int main(int argc, char **argv)
{
	InstallStudioWindows();
	return TavixMain(argc, argv);
}
