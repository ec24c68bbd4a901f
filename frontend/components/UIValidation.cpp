/*
 * Asks the user before going on when none of the enumerated sources carries video.
 */
#include "components/UIValidation.hpp"

#include "util/message-boxes.hpp"

#include <zoz.h>

#include <QMessageBox>
#include <QPushButton>

int UIValidation::CountVideoSources()
{
	int count = 0;
	zoz_enum_sources(
		[](void *param, zoz_source_t *source) {
			// Tests a single flag, so a source with both audio and video counts too.
			if (zoz_source_get_output_flags(source) & ZOZ_SOURCE_VIDEO)
				(*static_cast<int *>(param))++;
			return true;
		},
		&count);
	return count;
}

bool UIValidation::ConfirmNoSources(QWidget *parent)
{
	if (CountVideoSources() > 0)
		return true;
	if (!parent || !parent->isVisible())
		return true;

	QMessageBox box(parent);
	box.setWindowTitle(QTStr("NoSources.Title"));
	box.setText(QTStr("NoSources.Text") + "\n\n" + QTStr("NoSources.Text.AddSource"));
	QPushButton *yes = box.addButton(QTStr("Yes"), QMessageBox::YesRole);
	box.addButton(QTStr("No"), QMessageBox::NoRole);
	box.setIcon(QMessageBox::Question);
	box.exec();
	// Closing the box without pressing Yes leaves another clicked button, so it counts as a
	// refusal.
	return box.clickedButton() == yes;
}
