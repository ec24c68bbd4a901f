/* Colour tags of source-list rows. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"
#include "SourceTree.hpp"
#include "util/qt-helpers.hpp"

#include <QColorDialog>
#include <QPushButton>
#include <QStyle>

#include <utility>
#include <vector>

namespace {

// Tags the selected source rows with a colour, either from a preset button, from a menu action
// that clears it, or from a colour dialog. ColorChange() tells these apart by the type of its
// sender and takes a snapshot of the selection, and TagRow() then updates the widget and the
// item's private settings. The stored "color-preset" is 0 for no colour, 1 for a custom one, and a
// button's own number plus one for a preset.
struct TaggedRow {
	QPointer<SourceTreeItem> widget;
	ZOZSceneItem item;
};

std::vector<TaggedRow> SelectedRows(SourceTree *tree)
{
	std::vector<TaggedRow> rows;
	if (!tree || !tree->selectionModel())
		return rows;
	for (const QModelIndex &index : tree->selectionModel()->selectedIndexes()) {
		auto *widget = qobject_cast<SourceTreeItem *>(tree->indexWidget(index));
		// A row without a SourceTreeItem widget is kept with a null pointer, so its item is still
		// tagged.
		rows.push_back({widget, ZOZSceneItem(tree->Get(index.row()))});
	}
	return rows;
}

/* Shows `styleSheet` and `bgColor` on the row and stores the preset and colour with its item. */
void TagRow(const TaggedRow &row, const QString &styleSheet, int bgColor, int preset, const QString &color)
{
	if (row.widget) {
		row.widget->setStyleSheet(styleSheet);
		row.widget->setProperty("bgColor", bgColor);
		// Qt does not re-evaluate style rules when a dynamic property changes, so the new
		// "bgColor" shows only after this.
		Repolish(row.widget);
	}
	if (!row.item)
		return;
	ZOZData settings = ZOZData::Adopt(zoz_sceneitem_get_private_settings(row.item));
	zoz_data_set_int(settings, "color-preset", preset);
	zoz_data_set_string(settings, "color", color.toUtf8().constData());
}

} // namespace

void ZOZBasic::ColorChange()
{
	std::vector<TaggedRow> rows = SelectedRows(ui->sources);
	if (rows.empty())
		return;

	if (auto *button = qobject_cast<QPushButton *>(sender())) {
		const int preset = button->property("bgColor").toInt();
		// A button with bgColor 3 shows as 3 on the row but is stored as 4, because 1 stands for a
		// custom colour.
		for (const TaggedRow &row : rows)
			TagRow(row, QString(), preset, preset + 1, QString());
		if (QWidget *parent = button->parentWidget()) {
			for (QPushButton *other : parent->findChildren<QPushButton *>()) {
				const QString name = other->objectName();
				// Matches "preset1" to "preset8"; "preset10" fails on its length. The sender's own
				// border must be set after this loop, which resets it too.
				if (name.startsWith("preset") && name.size() == 7 && name[6] >= '1' && name[6] <= '8')
					other->setStyleSheet("border: 1px solid black");
			}
		}
		button->setStyleSheet("border: 2px solid black");
		return;
	}

	auto *action = qobject_cast<QAction *>(sender());
	if (!action)
		return;
	const int value = action->property("bgColor").toInt();
	if (value != 1) {
		for (const TaggedRow &row : rows)
			TagRow(row, "background: none", value, value, QString());
		return;
	}

	/* A custom colour: previewed on the current row while the user picks, applied to every row selected now. */
	ZOZSceneItem current = GetCurrentSceneItem();
	QPointer<SourceTreeItem> previewed = current ? GetItemWidgetFromSceneItem(current) : nullptr;
	ZOZData settings = current ? ZOZData::Adopt(zoz_sceneitem_get_private_settings(current)) : ZOZData();
	const long long oldPreset = settings ? zoz_data_get_int(settings, "color-preset") : 0;
	const char *oldColor = settings ? zoz_data_get_string(settings, "color") : nullptr;
	const QString oldStyle = previewed ? previewed->styleSheet() : QString();

	// The fallback is in #AARRGGBB form: red with alpha 0x55, about a third opaque.
	auto *dialog =
		new QColorDialog(QColor(QString::fromUtf8(oldColor && *oldColor ? oldColor : "#55FF0000")), this);
	dialog->setOption(QColorDialog::ShowAlphaChannel);
	dialog->setAttribute(Qt::WA_DeleteOnClose);
	connect(dialog, &QColorDialog::currentColorChanged, this, [previewed](const QColor &color) {
		if (previewed && color.isValid()) {
			previewed->setStyleSheet("background: " + color.name(QColor::HexArgb));
			Repolish(previewed);
		}
	});
	// The rows are captured by value because open() returns at once; their widgets may be gone by
	// the time a colour is chosen.
	connect(dialog, &QColorDialog::colorSelected, this, [rows](const QColor &color) {
		if (!color.isValid())
			return;
		const QString name = color.name(QColor::HexArgb);
		for (const TaggedRow &row : rows)
			TagRow(row, "background: " + name, 0, 1, name);
	});
	// Only the previewed row changed and nothing was stored, so undoing the look is enough. A
	// stored preset of 4 gives bgColor 3 again.
	connect(dialog, &QDialog::rejected, this, [previewed, oldPreset, oldStyle]() {
		if (!previewed)
			return;
		if (oldPreset == 1) {
			previewed->setStyleSheet(oldStyle);
			previewed->setProperty("bgColor", 0);
		} else if (oldPreset > 1) {
			previewed->setStyleSheet(QString());
			previewed->setProperty("bgColor", (int)(oldPreset - 1));
		} else {
			previewed->setStyleSheet("background: none");
			previewed->setProperty("bgColor", 0);
		}
		Repolish(previewed);
	});
	dialog->open();
}
