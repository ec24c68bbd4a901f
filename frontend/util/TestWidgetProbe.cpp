/*
 * Lets a test program ask, over a local socket, where parts of the running user interface are. The
 * socket opens only when an environment variable names its path. A request line is parsed into a
 * query, the visible windows are walked in a fixed order, and widgets, menu actions, tabs and item
 * rows are brought into one common entry form; an entry that passes the query becomes one line of
 * the answer. Positions are relative to the entry's window, so the answer also carries that
 * window's native id.
 */
#include "TestWidgetProbe.hpp"

#include <util/base.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLocalSocket>
#include <QMenu>
#include <QTabBar>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace {

/* One thing a test may look for: a widget, or a part of one (a menu's action, a tab, a row of a list). */
struct Entry {
	// For an action this is the menu, for a tab the tab bar and for a row the view's viewport; the
	// ancestor search starts from it.
	QWidget *owner = nullptr;
	QRect rect; /* in the owner's coordinates */
	QString name;
	QString text;
	QString className;
	bool enabled = true;
	bool checked = false;
};

struct Query {
	QString name, text, window, className, inside;
	// These tell an absent selector from an empty one: "name=" finds entries without an object
	// name, while leaving the selector out accepts every name.
	bool hasName = false, hasText = false;
};

/* The text as shown: mnemonic markers removed ("&&" shows one "&"). */
QString shownText(const QString &text)
{
	QString out;
	out.reserve(text.size());
	// "&Save && Close" becomes "Save & Close"; an "&" at the very end has nothing to mark and
	// stays.
	for (qsizetype i = 0; i < text.size(); ++i) {
		if (text[i] == QLatin1Char('&') && i + 1 < text.size())
			++i;
		out += text[i];
	}
	return out.trimmed();
}

QString widgetText(QWidget *widget)
{
	if (auto *button = qobject_cast<QAbstractButton *>(widget))
		return button->text();
	if (auto *label = qobject_cast<QLabel *>(widget))
		return label->text();
	if (auto *group = qobject_cast<QGroupBox *>(widget))
		return group->title();
	return QString();
}

bool widgetChecked(QWidget *widget)
{
	if (auto *button = qobject_cast<QAbstractButton *>(widget))
		return button->isChecked();
	if (auto *group = qobject_cast<QGroupBox *>(widget))
		return group->isCheckable() && group->isChecked();
	return false;
}

/* Rows of a list, table or tree on screen (expanded branches only), visited until `visit` returns true. */
bool visitRows(QAbstractItemView *view, const QModelIndex &parent, int depth,
	       const std::function<bool(const QModelIndex &)> &visit)
{
	QAbstractItemModel *model = view->model();
	// The caps on depth, rows and columns bound the time a large model can take; a row past the
	// first 2000 of its parent is not found.
	if (!model || depth > 8)
		return false;
	auto *tree = qobject_cast<QTreeView *>(view);
	const int rows = model->rowCount(parent), columns = model->columnCount(parent);
	for (int row = 0; row < rows && row < 2000; ++row) {
		for (int column = 0; column < columns && column < 16; ++column) {
			const QModelIndex index = model->index(row, column, parent);
			if (visit(index))
				return true;
			// Qt's tree views show the children of column 0, so only that column is descended
			// into. Passing true upwards ends the whole walk.
			if (column == 0 && tree && tree->isExpanded(index) && visitRows(view, index, depth + 1, visit))
				return true;
		}
	}
	return false;
}

/* Calls `visit` for every visible entry of the window `top`, until it returns true. */
bool visitEntries(QWidget *top, const std::function<bool(const Entry &)> &visit)
{
	QList<QWidget *> widgets{top};
	widgets += top->findChildren<QWidget *>();
	for (QWidget *widget : widgets) {
		/* A window inside this one's tree (a floating dock) is looked at as a window of its own. */
		if (widget->window() != top || !widget->isVisible() || widget->visibleRegion().isEmpty())
			continue;
		const QString className = QString::fromLatin1(widget->metaObject()->className());
		if (visit({widget, widget->rect(), widget->objectName(), widgetText(widget), className,
			   widget->isEnabled(), widgetChecked(widget)}))
			return true;
		if (auto *menu = qobject_cast<QMenu *>(widget)) {
			for (QAction *action : menu->actions()) {
				const QRect rect = menu->actionGeometry(action);
				if (!action->isVisible() || action->isSeparator() || rect.isEmpty())
					continue;
				if (visit({menu, rect, action->objectName(), action->text(), QStringLiteral("QAction"),
					   action->isEnabled(), action->isChecked()}))
					return true;
			}
		} else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
			for (int i = 0; i < tabs->count(); ++i) {
				if (visit({tabs, tabs->tabRect(i), QString(), tabs->tabText(i),
					   QStringLiteral("QTabBar"), tabs->isTabEnabled(i),
					   i == tabs->currentIndex()}))
					return true;
			}
		} else if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
			QWidget *viewport = view->viewport();
			const QRect shown = viewport->rect();
			const bool stop = visitRows(view, view->rootIndex(), 0, [&](const QModelIndex &index) {
				const QRect rect = view->visualRect(index).intersected(shown);
				// Rows scrolled out of view leave an empty rectangle here; false means go on with
				// the next row.
				if (rect.isEmpty())
					return false;
				const bool checked =
					index.data(Qt::CheckStateRole).toInt() == Qt::Checked ||
					(view->selectionModel() && view->selectionModel()->isSelected(index));
				return visit({viewport, rect, QString(), index.data(Qt::DisplayRole).toString(),
					      QStringLiteral("QModelIndex"), (index.flags() & Qt::ItemIsEnabled) != 0,
					      checked});
			});
			if (stop)
				return true;
		}
	}
	return false;
}

/* The visible windows in the order a test's request looks at them: popups, the modal window, the active one, the
 * others. */
QList<QWidget *> windowsInOrder()
{
	QList<QWidget *> order;
	// A window keeps the place of its first call and later calls for it change nothing, so the
	// last loop adds only the windows left over.
	auto add = [&](QWidget *window) {
		if (window && window->isVisible() && !order.contains(window))
			order << window;
	};
	add(QApplication::activePopupWidget());
	for (QWidget *window : QApplication::topLevelWidgets())
		if (qobject_cast<QMenu *>(window))
			add(window);
	add(QApplication::activeModalWidget());
	add(QApplication::activeWindow());
	for (QWidget *window : QApplication::topLevelWidgets())
		add(window);
	return order;
}

/* `rect` of `owner` in pixels of its window's own X window. Relative, since where a window manager put a window is
 * best asked of the X server: Qt may not have heard of it. */
QRect windowRect(QWidget *owner, const QRect &rect)
{
	// At a ratio of 1.5, a 100 by 30 rectangle at (10, 20) becomes 150 by 45 at (15, 30).
	const qreal ratio = owner->devicePixelRatioF();
	const QPoint corner = owner->mapTo(owner->window(), rect.topLeft());
	return QRect(qRound(corner.x() * ratio), qRound(corner.y() * ratio), qRound(rect.width() * ratio),
		     qRound(rect.height() * ratio));
}

// The widget itself counts, and the search does not end at the window: a dialog's contents are
// also inside the dialog's named parent.
bool hasAncestorNamed(QWidget *widget, const QString &name)
{
	for (QWidget *w = widget; w; w = w->parentWidget())
		if (w->objectName() == name)
			return true;
	return false;
}

QString shellQuoted(QString text)
{
	// Each answer has to stay on one line, so line breaks become spaces. A quote is closed,
	// escaped and reopened: don't becomes 'don'\''t'.
	text.replace(QLatin1Char('\n'), QLatin1Char(' '));
	text.replace(QLatin1String("'"), QLatin1String("'\\''"));
	return QLatin1Char('\'') + text + QLatin1Char('\'');
}

/* The matches of `query`, at most `limit` of them, each as one answer line. */
QStringList findAnswers(const Query &query, int limit)
{
	QStringList answers;
	for (QWidget *top : windowsInOrder()) {
		if (!query.window.isEmpty() && top->windowTitle() != query.window &&
		    top->objectName() != query.window && !top->inherits(query.window.toLatin1().constData()))
			continue;
		const bool exposed = top->windowHandle() && top->windowHandle()->isExposed();
		visitEntries(top, [&](const Entry &entry) {
			if (query.hasName && entry.name != query.name)
				return false;
			if (query.hasText && shownText(entry.text) != query.text)
				return false;
			// A part also matches by its owner's class, so class=QMenu finds a menu's actions as
			// well as the menu.
			if (!query.className.isEmpty() && entry.className != query.className &&
			    !entry.owner->inherits(query.className.toLatin1().constData()))
				return false;
			if (!query.inside.isEmpty() && !hasAncestorNamed(entry.owner, query.inside))
				return false;
			const QRect rect = windowRect(entry.owner, entry.rect);
			// NATIVE can hold the owner's native id only when the entry covers that whole widget;
			// for a smaller part it is 0. Class and text are filled in by a single call, so a "%1"
			// inside them is not taken for a placeholder.
			answers << QStringLiteral("RX=%1 RY=%2 WIDTH=%3 HEIGHT=%4 ENABLED=%5 CHECKED=%6 EXPOSED=%7 "
						  "WINDOW=%8 NATIVE=%9 CLASS=%10 TEXT=%11")
					   .arg(rect.x())
					   .arg(rect.y())
					   .arg(rect.width())
					   .arg(rect.height())
					   .arg(entry.enabled ? 1 : 0)
					   .arg(entry.checked ? 1 : 0)
					   .arg(exposed ? 1 : 0)
					   .arg(quint64(top->internalWinId()))
					   .arg(entry.rect == entry.owner->rect()
							? quint64(entry.owner->internalWinId())
							: 0)
					   .arg(entry.className, shellQuoted(shownText(entry.text)));
			return answers.size() >= limit;
		});
		// The visitor's return value ends the walk of one window only; this keeps the remaining
		// windows from being searched.
		if (answers.size() >= limit)
			break;
	}
	return answers;
}

} // namespace

void TestWidgetProbe::StartFromEnvironment()
{
	static bool started = false;
	const QString path = qEnvironmentVariable("TAVIX_TEST_PROBE");
	if (started || path.isEmpty() || !qApp)
		return;
	// Set only after the checks, so a call made before the application object exists does not use
	// up the one start.
	started = true;
	new TestWidgetProbe(qApp, path);
}

TestWidgetProbe::TestWidgetProbe(QObject *parent, const QString &path) : QObject(parent)
{
	// A socket file left behind by a crashed run would make listen fail. The access option has to
	// be set before listen to take effect.
	QLocalServer::removeServer(path);
	server.setSocketOptions(QLocalServer::UserAccessOption);
	if (!server.listen(path)) {
		blog(LOG_WARNING, "Test probe: cannot listen on %s: %s", path.toUtf8().constData(),
		     server.errorString().toUtf8().constData());
		return;
	}
	connect(&server, &QLocalServer::newConnection, this, [this] {
		while (QLocalSocket *socket = server.nextPendingConnection())
			serve(socket);
	});
}

void TestWidgetProbe::serve(QLocalSocket *socket)
{
	connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
	connect(socket, &QLocalSocket::readyRead, socket, [socket] {
		// A request may arrive in pieces; until its newline is there, the next readyRead tries
		// again.
		if (!socket->canReadLine())
			return;
		const QString line = QString::fromUtf8(socket->readLine()).chopped(1);
		socket->write(answer(line.split(QLatin1Char('\t'))).toUtf8() + "\n");
		socket->flush();
		socket->disconnectFromServer();
	});
}

QString TestWidgetProbe::answer(const QStringList &request)
{
	const QString command = request.value(0);
	if (command == QLatin1String("windows")) {
		QStringList lines;
		for (QWidget *top : QApplication::topLevelWidgets()) {
			if (!top->isVisible())
				continue;
			// The dash keeps the number of fields before the tab constant when a window has no
			// object name.
			lines << QStringLiteral("%1 %2 %3\t%4")
					 .arg(quint64(top->internalWinId()))
					 .arg(QString::fromLatin1(top->metaObject()->className()),
					      top->objectName().isEmpty() ? QStringLiteral("-") : top->objectName(),
					      top->windowTitle());
		}
		return lines.join(QLatin1Char('\n'));
	}
	const bool all = command == QLatin1String("findall");
	if (command != QLatin1String("find") && !all)
		return QStringLiteral("error: unknown request");
	Query query;
	for (const QString &word : request.mid(1)) {
		// Only the first "=" splits the word, so "text=a=b" looks for the text "a=b".
		const qsizetype equals = word.indexOf(QLatin1Char('='));
		const QString key = word.left(equals), value = word.mid(equals + 1);
		if (key == QLatin1String("name")) {
			query.name = value;
			query.hasName = true;
		} else if (key == QLatin1String("text")) {
			query.text = value;
			query.hasText = true;
		} else if (key == QLatin1String("window")) {
			query.window = value;
		} else if (key == QLatin1String("class")) {
			query.className = value;
		} else if (key == QLatin1String("in")) {
			query.inside = value;
		} else {
			return QStringLiteral("error: unknown selector %1").arg(word);
		}
	}
	// The "window" and "in" selectors only narrow a search and are not enough alone.
	if (!query.hasName && !query.hasText && query.className.isEmpty())
		return QStringLiteral("error: nothing to find");
	// "find" stops at the first match in window order, so an entry in an open popup wins over one
	// in the window below it.
	const QStringList answers = findAnswers(query, all ? 1000 : 1);
	if (answers.isEmpty())
		return QStringLiteral("none");
	return answers.join(QLatin1Char('\n'));
}
