/*
 * Answers Qt's requests for interface texts. translate asks its sources in turn and stops at the
 * first that knows the text: the application's lookup for standard captions, then the loaded Qt
 * catalogues, then the application's lookup for other keys. The constructor loads the catalogues,
 * so the application object must exist and have its locale by then; a later LoadQtTranslations
 * replaces them.
 */
#include "ZOZTranslator.hpp"

#include "ZOZApp.hpp"

#include <util/base.h>

#include <QLibraryInfo>
#include <QLocale>

#include <cstring>

/* Qt's catalogues the studio shows texts of: "qt" brings the widgets' (qtbase) and the media players' texts along,
 * "qtwebengine" the browser panels' menus. */
static const char *const qtCatalogueNames[] = {"qt", "qtwebengine"};

ZOZTranslator::ZOZTranslator(QObject *parent) : QTranslator(parent)
{
	if (ZOZApp *app = App())
		LoadQtTranslations(QString::fromUtf8(app->GetLocale()));
}

ZOZTranslator::~ZOZTranslator() = default;

bool ZOZTranslator::LoadQtTranslations(const QString &localeId)
{
	// Emptied before the English check, so a change from Korean to English leaves no Korean
	// catalogue behind.
	qtCatalogues.clear();
	QLocale locale(localeId);
	if (locale.language() == QLocale::English)
		return true;

	const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
	QStringList loaded;
	for (const char *name : qtCatalogueNames) {
		auto catalogue = std::make_unique<QTranslator>();
		// Tries names such as "qt_ko_KR", then shorter ones such as "qt_ko"; one missing catalogue
		// does not keep the other from loading.
		if (!catalogue->load(locale, QString::fromLatin1(name), QStringLiteral("_"), folder))
			continue;
		loaded << catalogue->filePath();
		qtCatalogues.push_back(std::move(catalogue));
	}
	if (loaded.isEmpty()) {
		blog(LOG_WARNING, "No Qt translations for '%s' in '%s': Qt's dialogs stay in English",
		     localeId.toUtf8().constData(), folder.toUtf8().constData());
		return false;
	}
	blog(LOG_INFO, "Qt translations: %s", loaded.join(QStringLiteral(", ")).toUtf8().constData());
	return true;
}

bool ZOZTranslator::isEmpty() const
{
	return false;
}

static bool LookUp(const QString &key, QString &out)
{
	const char *text = nullptr;
	ZOZApp *app = App();
	if (!app || !app->TranslateString(key.toUtf8().constData(), &text) || !text)
		return false;
	out = QString::fromUtf8(text);
	return true;
}

QString ZOZTranslator::translate(const char *context, const char *sourceText, const char *disambiguation, int n) const
{
	if (!sourceText)
		return QString();

	QString key = QString::fromUtf8(sourceText);
	// "Studio Mode" becomes the key "StudioMode"; the catalogues below still get the unchanged
	// source text, which is what they are keyed by.
	key.remove(' ');
	QString out;

	/* Every box's Yes, No, OK and Cancel read as the studio's own boxes do ("&Yes" is the key "Yes"). */
	if (context && strcmp(context, "QPlatformTheme") == 0 && LookUp(QString(key).remove('&'), out))
		return out;

	for (const auto &catalogue : qtCatalogues) {
		// An empty result means this catalogue does not know the text, so the next one is asked.
		out = catalogue->translate(context, sourceText, disambiguation, n);
		if (!out.isEmpty())
			return out;
	}

	if (LookUp(key, out))
		return out;
	return QString::fromUtf8(sourceText);
}
