#include "message-boxes.hpp"

#include "app/ZOZApp.hpp"

#include <QMessageBox>

#include <cstdarg>
#include <cstdio>
#include <mutex>

static std::mutex handlerMutex;
static std::function<void(const QString &)> errorHandler;

void SetErrorMessageHandler(std::function<void(const QString &)> handler)
{
	std::lock_guard<std::mutex> lock(handlerMutex);
	errorHandler = std::move(handler);
}

void ShowErrorMessage(QWidget *parent, const char *format, ...)
{
	char text[8192];
	va_list args;
	va_start(args, format);
	vsnprintf(text, sizeof(text), format, args);
	va_end(args);

	std::function<void(const QString &)> handler;
	{
		std::lock_guard<std::mutex> lock(handlerMutex);
		handler = errorHandler;
	}
	if (handler) {
		handler(QString::fromUtf8(text));
		return;
	}

	QMessageBox::critical(parent, QStringLiteral("Error"), QString::fromUtf8(text));
}

const char *Str(const char *key)
{
	ZOZApp *app = App();
	return app ? app->GetString(key) : key;
}

QString QTStr(const char *key)
{
	return QString::fromUtf8(Str(key));
}
