/* A test module that lets a shell test work the running studio's widgets the way a user's clicks would: every 100 ms
 * it reads the command file named by TAVIX_TEST_REMOTE, runs its lines and deletes it. Widgets are found by object
 * name or by their text, never by position.
 *   click [<ancestor>/]<objectName>
 *                         clicks the visible, enabled button of that name (inside the widget named <ancestor>)
 *   answer <text>         clicks the button with that text (mnemonics ignored) in the open modal window
 *   texts <file>          writes the texts of every visible label, one per line, to <file>
 * Each command that ran is logged as "[test-remote] <command>"; one that found nothing as "[test-remote] missed". */

#include <util/base.h>
#include <zoz-module.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

ZOZ_DECLARE_MODULE()

namespace {

QString plainText(QString text)
{
	return text.remove(QLatin1Char('&')).trimmed();
}

/* Clicked from the event loop, not from the poll: a click that opens a modal window runs its loop there, where the
 * poll (a timer does not fire inside its own slot) can answer it. */
void clickLater(QAbstractButton *button)
{
	QTimer::singleShot(0, button, &QAbstractButton::click);
}

bool inside(const QWidget *widget, const QString &ancestor)
{
	for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
		if (up->objectName() == ancestor)
			return true;
	return false;
}

bool clickByName(const QString &path)
{
	const QString ancestor = path.contains(QLatin1Char('/')) ? path.section(QLatin1Char('/'), 0, 0) : QString();
	const QString name = path.section(QLatin1Char('/'), -1);
	for (QWidget *widget : QApplication::allWidgets()) {
		auto *button = qobject_cast<QAbstractButton *>(widget);
		if (button && button->objectName() == name && button->isVisible() && button->isEnabled() &&
		    (ancestor.isEmpty() || inside(button, ancestor))) {
			clickLater(button);
			return true;
		}
	}
	return false;
}

bool answer(const QString &text)
{
	QWidget *modal = QApplication::activeModalWidget();
	if (!modal)
		return false;
	for (QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
		if (button->isVisible() && plainText(button->text()) == text) {
			clickLater(button);
			return true;
		}
	}
	return false;
}

bool writeTexts(const QString &path)
{
	QFile file(path + QStringLiteral(".part"));
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
		return false;
	for (QWidget *widget : QApplication::allWidgets()) {
		auto *label = qobject_cast<QLabel *>(widget);
		if (label && label->isVisible() && !label->text().isEmpty())
			file.write(label->text().toUtf8() + '\n');
	}
	file.close();
	QFile::remove(path);
	return file.rename(path);
}

void runCommands(const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return;
	const QList<QByteArray> lines = file.readAll().split('\n');
	file.close();
	file.remove();
	for (const QByteArray &raw : lines) {
		const QString line = QString::fromUtf8(raw).trimmed();
		if (line.isEmpty())
			continue;
		const QString verb = line.section(QLatin1Char(' '), 0, 0);
		const QString argument = line.section(QLatin1Char(' '), 1);
		bool done = false;
		if (verb == QLatin1String("click"))
			done = clickByName(argument);
		else if (verb == QLatin1String("answer"))
			done = answer(argument);
		else if (verb == QLatin1String("texts"))
			done = writeTexts(argument);
		blog(LOG_INFO, "[test-remote] %s %s", done ? "ran" : "missed", line.toUtf8().constData());
	}
}

/* The poll timer; its slot is code of this module, so it must be gone before the module is unloaded. */
QPointer<QTimer> poll;

} // namespace

MODULE_EXPORT bool zoz_module_load(void)
{
	const char *path = getenv("TAVIX_TEST_REMOTE");
	if (!path || !*path || !qApp)
		return true;
	const QString commands = QString::fromLocal8Bit(path);
	/* The timer lives on the application's thread, so commands run between the studio's own events, also inside
	 * a modal window's loop. */
	QMetaObject::invokeMethod(qApp, [commands]() {
		poll = new QTimer(qApp);
		QObject::connect(poll, &QTimer::timeout, poll, [commands]() { runCommands(commands); });
		poll->start(100);
	});
	return true;
}

MODULE_EXPORT void zoz_module_unload(void)
{
	delete poll.data();
}
