#include "util/qt-helpers.hpp"

#include <algorithm>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QLayout>
#include <QStyle>
#include <QVariant>
#include <QWidget>

void DeleteLayoutRecursively(QLayout *layout)
{
	if (!layout)
		return;
	while (QLayoutItem *item = layout->takeAt(0)) {
		if (QLayout *inner = item->layout()) {
			DeleteLayoutRecursively(inner);
			continue;
		}
		delete item->widget();
		delete item;
	}
	delete layout;
}

void SetStyleClass(QWidget *widget, const QString &classes)
{
	if (widget->property("class").toString() == classes)
		return;
	widget->setProperty("class", classes);
	/* Setting the sheet again makes the rules that match on "class" apply. */
	QString sheet = widget->styleSheet();
	widget->setStyleSheet(QStringLiteral("/* */"));
	widget->setStyleSheet(sheet);
}

void Repolish(QWidget *widget)
{
	widget->style()->unpolish(widget);
	widget->style()->polish(widget);
}

QString CurrentData(QComboBox *combo)
{
	return combo->currentIndex() == -1 ? QString() : combo->currentData().toString();
}

void SetLabelTextIfChanged(QLabel *label, const QString &text)
{
	if (label->text() != text)
		label->setText(text);
}

void SetTruncatedLabelText(QLabel *label, QString text)
{
	constexpr int maxLength = 80;
	if (text.length() >= maxLength) {
		label->setToolTip(text);
		text = text.left(maxLength) + QStringLiteral("...");
	} else {
		label->setToolTip(QString());
	}
	SetLabelTextIfChanged(label, text);
}

void GrowToFitLayout(QWidget *window)
{
	QLayout *layout = window ? window->layout() : nullptr;
	if (!layout)
		return;
	window->ensurePolished();
	layout->activate();
	/* Below its preferred height a layout shrinks its items toward their minimum, and the theme's style sheet
	 * gives a button a minimum of its padding and border alone, whatever height the form fixed. */
	int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window->width())
						 : layout->totalSizeHint().height();
	needed = std::max(needed, layout->totalMinimumSize().height());
	if (const QScreen *screen = window->screen())
		needed = std::min(needed, screen->availableGeometry().height());
	if (window->height() < needed)
		window->resize(window->width(), needed);
}

void FitFileDialogColumns(QFileDialog *dialog)
{
	QTreeView *view = dialog ? dialog->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
	if (!view || !view->header() || view->header()->count() < 4)
		return;
	/* The widest dates have two-digit months, days and hours (the file model writes the short form). */
	const QDateTime widest(QDate(2026, 12, 28), QTime(22, 58, 58));
	const QString sample = QLocale::system().toString(widest, QLocale::ShortFormat);
	const int dateColumn = 3;
	QHeaderView *header = view->header();
	const int needed = view->fontMetrics().horizontalAdvance(sample) +
			   2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
			   view->indentation() / 2;
	if (header->sectionSize(dateColumn) < needed)
		header->resizeSection(dateColumn, needed);
	/* The name column gives up what the others now take beyond the view, down to a third of it. */
	const int overflow = header->length() - view->viewport()->width();
	if (overflow > 0)
		header->resizeSection(0, std::max(header->sectionSize(0) - overflow, view->viewport()->width() / 3));
}

namespace {

/* Fits every file dialog of the application as it is shown, whichever call site opened it. */
class FileDialogFitter : public QObject {
public:
	using QObject::QObject;

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (event->type() == QEvent::Show)
			if (auto *dialog = qobject_cast<QFileDialog *>(watched)) {
				FitFileDialogColumns(dialog);
				/* Once more when the dialog's layout has given the view its width. */
				QPointer<QFileDialog> guard(dialog);
				QTimer::singleShot(0, dialog, [guard] { FitFileDialogColumns(guard); });
			}
		return false;
	}
};

void InstallFileDialogFitter()
{
	QCoreApplication *app = QCoreApplication::instance();
	app->installEventFilter(new FileDialogFitter(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallFileDialogFitter)
