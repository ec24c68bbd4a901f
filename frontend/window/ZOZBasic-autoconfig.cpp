/* The Tools menu's auto-configuration wizard. */

#include "ZOZBasic.hpp"

#include "dialogs/AutoConfig.hpp"

void ZOZBasic::on_autoConfigure_triggered()
{
	AutoConfig wizard(*this, this);
	wizard.setModal(true);
	wizard.show();
	wizard.exec();
}
