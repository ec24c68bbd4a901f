#include "ClickOverlayHelper.hpp"

#include "OverlayClickableWidget.hpp"
#include "util/message-boxes.hpp"

#include <QBoxLayout>
#include <QGridLayout>
#include <QWidget>

ClickOverlayHelper::ClickOverlayHelper(QObject *parent) : QObject(parent) {}

static void Warn(const char *text, const QString &name)
{
	qWarning("%s %s", TranslateQStr(text).toUtf8().constData(), name.toUtf8().constData());
}

void ClickOverlayHelper::attach(QWidget *root, const QStringList &objectNames)
{
	for (const QString &name : objectNames) {
		QWidget *target = root ? root->findChild<QWidget *>(name, Qt::FindChildrenRecursively) : nullptr;
		if (!target) {
			Warn("ClickOverlayHelper: 위젯을 찾을 수 없음 -", name);
			continue;
		}
		QWidget *parent = target->parentWidget();
		QLayout *layout = parent ? parent->layout() : nullptr;
		if (!layout) {
			Warn("ClickOverlayHelper: 부모 레이아웃 없음 -", name);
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
			Warn("ClickOverlayHelper: 레이아웃에 위치 안 잡힘 -", name);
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
			Warn("ClickOverlayHelper: 지원되지 않는 레이아웃 타입 -", name);
			layout->addWidget(overlay);
		}
		connect(overlay, &OverlayClickableWidget::clicked, this, [this, name]() { emit clicked(name); });
	}
}
