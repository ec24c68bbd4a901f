#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>

/* Makes the browser widget for a page (no parent); null when no browser is available. */
using WhatsNewWidgetFactory = std::function<QWidget *(const QString &url)>;

/* Non-modal window showing the what's-new page; stays hidden when no browser widget can be made. */
class ZOZWhatsNew : public QDialog {
	Q_OBJECT

public:
	ZOZWhatsNew(QWidget *parent, const std::string &url, const WhatsNewWidgetFactory &factory);

	void accept() override;
	void reject() override;

private:
	QPointer<QWidget> cefWidget;
};
