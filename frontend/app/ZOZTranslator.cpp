#include "ZOZTranslator.hpp"

#include "ZOZApp.hpp"

ZOZTranslator::ZOZTranslator(QObject *parent) : QTranslator(parent) {}

bool ZOZTranslator::isEmpty() const
{
	return false;
}

QString ZOZTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
	if (!sourceText)
		return QString();

	QString key = QString::fromUtf8(sourceText);
	key.remove(' ');

	const char *out = nullptr;
	ZOZApp *app = App();
	if (!app || !app->TranslateString(key.toUtf8().constData(), &out))
		return QString::fromUtf8(sourceText);
	return QString::fromUtf8(out);
}
