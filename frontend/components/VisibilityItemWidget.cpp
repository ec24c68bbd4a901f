/*
 * Keeps a row's check box and its source's enabled state in step, and recolours the row when its
 * selected or active state changes. A click writes to the source; the source's signal comes back
 * through OnEnable to SourceEnabled, which updates the box. The delegate finds the row widget
 * through its parent list and stores the last painted state in it.
 */
#include "components/VisibilityItemWidget.hpp"

#include "components/ZOZSourceLabel.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>

VisibilityItemWidget::VisibilityItemWidget(zoz_source_t *source_) : source(source_)
{
	enabledSignal = ZOZSignal(zoz_source_get_signal_handler(source), "enable", OnEnable, this);

	vis = new QCheckBox();
	vis->setProperty("class", "checkbox-icon indicator-visibility");
	vis->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
	vis->setChecked(zoz_source_enabled(source));

	label = new ZOZSourceLabel(source);
	label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

	QHBoxLayout *layout = new QHBoxLayout();
	layout->setContentsMargins(0, 0, 0, 0);
	layout->addWidget(vis);
	layout->addWidget(label);
	setLayout(layout);

	// Qt emits clicked for the user's clicks and not for setChecked, so a box that follows the
	// source does not write back to it.
	connect(
		vis, &QCheckBox::clicked, this, [this](bool checked) { zoz_source_set_enabled(this->source, checked); },
		Qt::DirectConnection);
}

VisibilityItemWidget::~VisibilityItemWidget()
{
	// Disconnected before the members and child widgets go, because OnEnable uses this row.
	enabledSignal.Disconnect();
}

void VisibilityItemWidget::OnEnable(void *data, calldata_t *params)
{
	bool enabled = calldata_bool(params, "enabled");
	// The flag is copied out of the call data and queued to the row's thread if the signal comes
	// from another one.
	QMetaObject::invokeMethod(static_cast<VisibilityItemWidget *>(data), "SourceEnabled", Q_ARG(bool, enabled));
}

void VisibilityItemWidget::SourceEnabled(bool enabled)
{
	if (vis->isChecked() != enabled)
		vis->setChecked(enabled);
}

VisibilityItemDelegate::VisibilityItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void VisibilityItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
				   const QModelIndex &index) const
{
	QStyledItemDelegate::paint(painter, option, index);

	// Recolouring needs the list itself as the delegate's parent.
	QListWidget *list = qobject_cast<QListWidget *>(parent());
	if (!list)
		return;
	auto *widget = qobject_cast<VisibilityItemWidget *>(list->itemWidget(list->item(index.row())));
	if (!widget)
		return;

	bool selected = option.state.testFlag(QStyle::State_Selected);
	bool active = option.state.testFlag(QStyle::State_Active);
	QColor color = list->palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::WindowText);

	/* Re-styling on every repaint would restyle the row endlessly; only a change of state recolours it. */
	if (active == widget->active && selected == widget->selected)
		return;
	QPalette pal = widget->vis->palette();
	pal.setColor(QPalette::WindowText, color);
	widget->vis->setPalette(pal);
	widget->label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexRgb)));
	widget->active = active;
	widget->selected = selected;
}

bool VisibilityItemDelegate::eventFilter(QObject *object, QEvent *event)
{
	if (!qobject_cast<QWidget *>(object))
		return false;
	if (event->type() == QEvent::KeyPress) {
		// The base class would take Tab and Backtab to commit the editor and move to the next or
		// previous item.
		int key = static_cast<QKeyEvent *>(event)->key();
		if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
			return false;
	}
	return QStyledItemDelegate::eventFilter(object, event);
}
