#include "ClickOverlayHelper.hpp"

#include "OverlayClickableWidget.hpp"

#include <QBoxLayout>
#include <QGridLayout>
#include <QWidget>

ClickOverlayHelper::ClickOverlayHelper(QObject *parent) : QObject(parent) {}

/* Developer notes for the log: not looked up, the log is read by whoever maintains the forms. */
static void Warn(const char *text, const QString &name)
{
	qWarning("click overlay: %s: %s", text, name.toUtf8().constData());
}

void ClickOverlayHelper::attach(QWidget *root, const QStringList &objectNames)
{
	for (const QString &name : objectNames) {
		QWidget *target = root ? root->findChild<QWidget *>(name, Qt::FindChildrenRecursively) : nullptr;
		if (!target) {
			Warn("no widget of that name", name);
			continue;
		}
		QWidget *parent = target->parentWidget();
		QLayout *layout = parent ? parent->layout() : nullptr;
		if (!layout) {
			Warn("its parent has no layout", name);
			continue;
		}
		int index = -1;
		for (int i = 0; i < layout->count(); i++) {
			if (layout->itemAt(i)->widget() == target) {
				index = i;
				break;
			}
		}
		if (index < 0) {
			Warn("not found in its parent's layout", name);
			continue;
		}

		/* A grid cell is read before the item leaves the layout: the overlay goes back into the same cell. */
		int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
		auto *grid = qobject_cast<QGridLayout *>(layout);
		if (grid)
			grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
		delete layout->takeAt(index);

		auto *overlay = new OverlayClickableWidget(target);
		if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
			box->insertWidget(index, overlay);
		} else if (grid) {
			grid->addWidget(overlay, row, column, rowSpan, columnSpan);
		} else {
			Warn("a layout of an unsupported kind", name);
			layout->addWidget(overlay);
		}
		connect(overlay, &OverlayClickableWidget::clicked, this, [this, name]() { emit clicked(name); });
	}
}
