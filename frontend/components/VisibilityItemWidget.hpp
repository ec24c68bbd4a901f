#pragma once

#include "util/ZOZRef.hpp"
#include "util/ZOZSignal.hpp"

#include <QStyledItemDelegate>
#include <QWidget>

class QCheckBox;
class ZOZSourceLabel;

/* The row widget of a filter list: a visibility box that enables the source and the source's name. */
class VisibilityItemWidget : public QWidget {
	Q_OBJECT

public:
	/* A row for `source` (a reference is kept while the row lives). */
	explicit VisibilityItemWidget(zoz_source_t *source);
	~VisibilityItemWidget() override;

	QCheckBox *VisibilityBox() const { return vis; }
	ZOZSourceLabel *Label() const { return label; }

private slots:
	void SourceEnabled(bool enabled);

private:
	friend class VisibilityItemDelegate;
	static void OnEnable(void *data, calldata_t *params);

	ZOZSource source;
	ZOZSourceLabel *label = nullptr;
	QCheckBox *vis = nullptr;
	ZOZSignal enabledSignal;
	bool active = false;
	bool selected = false;
};

/* Paints the rows of a list of VisibilityItemWidget in the list's text colour for their selection state; Tab is left
 * to the view. */
class VisibilityItemDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	explicit VisibilityItemDelegate(QObject *parent = nullptr);

	void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
	bool eventFilter(QObject *object, QEvent *event) override;
};
