#pragma once

#include <QIcon>
#include <QLabel>

/* A label that shows an icon at a chosen size (the help mark of a properties row). */
class IconLabel : public QLabel {
	Q_OBJECT
	Q_PROPERTY(QIcon icon READ icon WRITE setIcon)
	Q_PROPERTY(int iconSize READ iconSize WRITE setIconSize)

public:
	explicit IconLabel(QWidget *parent = nullptr) : QLabel(parent) {}

	QIcon icon() const { return labelIcon; }
	/* Stores the icon and shows it at the icon size. */
	void setIcon(const QIcon &icon)
	{
		labelIcon = icon;
		setPixmap(icon.pixmap(size, size));
	}
	int iconSize() const { return size; }
	/* Stores the size used by the next setIcon. */
	void setIconSize(int newSize) { size = newSize; }

private:
	QIcon labelIcon;
	int size = 16;
};
