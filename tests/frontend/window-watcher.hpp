#pragma once

/* Answering the modal windows that code under test opens: a watcher that calls a handler for every new visible
 * top-level window of a type, and one that presses a button of every message box and records what it showed. */

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

/* Calls `handler` with every new top-level widget of type T that becomes visible, from a polling timer, so that
 * modal loops started by the code under test can be answered. */
template <typename T> class WindowWatcher {
public:
	explicit WindowWatcher(std::function<void(T *)> handler_) : handler(std::move(handler_))
	{
		QObject::connect(&timer, &QTimer::timeout, [this]() {
			for (QWidget *widget : QApplication::topLevelWidgets()) {
				T *window = qobject_cast<T *>(widget);
				if (!window || !window->isVisible() || seen.contains(window))
					continue;
				seen.append(window);
				handler(window);
			}
		});
		timer.start(20);
	}

	int Count() const { return seen.size(); }

private:
	QTimer timer;
	QList<QPointer<T>> seen;
	std::function<void(T *)> handler;
};

/* Presses the standard button `button` of every message box that appears; records the boxes' title and text. */
struct MessageBoxAnswer {
	explicit MessageBoxAnswer(QMessageBox::StandardButton button)
	    : watcher([this, button](QMessageBox *box) {
		      titles.append(box->windowTitle());
		      texts.append(box->text());
		      icons.append(box->icon());
		      QTimer::singleShot(0, box, [box, button]() {
			      if (QAbstractButton *b = box->button(button))
				      b->click();
			      else
				      box->reject();
		      });
	      })
	{
	}

	QStringList titles;
	QStringList texts;
	QList<QMessageBox::Icon> icons;
	WindowWatcher<QMessageBox> watcher;
};
