/* The main window's Undo and Redo menu actions. */

#include "window/ZOZBasic.hpp"

void ZOZBasic::InitUndo()
{
	/* The history is a member built with the window; it finds its two actions once the form exists. */
	undo_s.clear();
}

void ZOZBasic::on_actionMainUndo_triggered()
{
	undo_s.undo();
}

void ZOZBasic::on_actionMainRedo_triggered()
{
	undo_s.redo();
}
