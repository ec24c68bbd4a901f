#pragma once

#include <QDialog>

#include <memory>

class Ui_ZOZUpdate;

/* Modal offer of a newer studio version with its release notes. */
class ZOZUpdate : public QDialog {
	Q_OBJECT

public:
	enum UpdateChoice {
		UpdateLater = 0,
		UpdateNow = 1,
		UpdateSkip = 2,
	};

	ZOZUpdate(QWidget *parent, bool manualUpdate, const QString &text);
	~ZOZUpdate() override;

public slots:
	void on_yes_clicked();
	void on_no_clicked();
	void on_skip_clicked();
	void accept() override;
	void reject() override;

private:
	std::unique_ptr<Ui_ZOZUpdate> ui;
};
