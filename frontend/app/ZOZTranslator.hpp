#pragma once

#include <QTranslator>

#include <memory>
#include <vector>

/* Translates the locale keys of generated forms through the application's translation functions and text lookup,
 * and Qt's own texts (its dialogs and standard buttons) through Qt's catalogues for the same language. */
class ZOZTranslator : public QTranslator {
	Q_OBJECT

public:
	/* Creates the translator with Qt's catalogues for the application's locale (none before the application
	 * exists). */
	explicit ZOZTranslator(QObject *parent = nullptr);
	~ZOZTranslator() override;

	/* Replaces Qt's catalogues by those of `localeId` ("ko-KR") from Qt's translations folder; false when the
	 * language is not English and none was found there. */
	bool LoadQtTranslations(const QString &localeId);

	/* Always false: every text is asked for. */
	bool isEmpty() const override;

	/* A standard button's caption (Qt's "QPlatformTheme" texts, mnemonic left out) is the locale's text of that
	 * caption; another of Qt's own texts comes from Qt's catalogue; anything else is the translation of
	 * `sourceText` with every blank removed from the key. The unchanged source text when none exists. */
	QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
			  int n = -1) const override;

private:
	std::vector<std::unique_ptr<QTranslator>> qtCatalogues;
};
