#pragma once

#include <QTranslator>

/* Translates the locale keys of generated forms through the application's translation functions and text lookup. */
class ZOZTranslator : public QTranslator {
	Q_OBJECT

public:
	/* Creates a translator without data of its own. */
	explicit ZOZTranslator(QObject *parent = nullptr);

	/* Always false: every text is asked for. */
	bool isEmpty() const override;

	/* The translation of `sourceText` with every blank removed from the key; the unchanged source text when no
	 * translation exists. */
	QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
			  int n = -1) const override;
};
