/*
 * Builds a picture-only switch whose drawing is swapped whenever its checked state changes.
 */
#include "CheckButton.hpp"

#include "tavix/widgets/LoginResources.hpp"

CheckButton::CheckButton() : QPushButton(nullptr)
{
	/* The switch images are registered with the sign-in unit's images. */
	InitLoginResources();
	offIcon = QIcon(QStringLiteral(":/tavix/svg/btn_switch_off.svg"));
	onIcon = QIcon(QStringLiteral(":/tavix/svg/btn_switch_on.svg"));

	setCheckable(true);
	setCursor(Qt::PointingHandCursor);
	setFlat(true);
	setStyleSheet(QStringLiteral("border: none; background-color: transparent; qproperty-iconSize: 30px 14px;"));
	setIcon(offIcon);
	setIconSize(QSize(30, 14));
	setFixedSize(30, 14);
	// The toggled signal also fires on setChecked, so the icon stays right when code rather than a
	// click changes the state.
	connect(this, &QPushButton::toggled, this, [this](bool checked) { setIcon(checked ? onIcon : offIcon); });
}
