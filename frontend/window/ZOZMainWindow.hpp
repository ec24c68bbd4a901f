#pragma once

#include <QMainWindow>

#include <util/config-file.h>

/* The studio main window's abstract base: the profile configuration and the start-up sequence. */
class ZOZMainWindow : public QMainWindow {
	Q_OBJECT

public:
	inline ZOZMainWindow(QWidget *parent) : QMainWindow(parent) {}

	/* The active profile's basic.ini (borrowed). */
	virtual config_t *Config() const = 0;
	/* Runs the start-up sequence; throws a text on a fatal error. */
	virtual void ZOZInit() = 0;
};
