#pragma once

#include <QDialog>

/* The auto-configuration wizard. It is not built yet: the window only says so and changes no setting. */
class AutoConfig : public QDialog {
	Q_OBJECT

public:
	explicit AutoConfig(QWidget *parent = nullptr);
};
