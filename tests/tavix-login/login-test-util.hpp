#pragma once

/* Shared pieces of the login page tests: a recorder of the service message boxes, widget look-ups by object name,
 * clicks on wrapped frames, and one stand-in of the service per test binary. */

#include "../common/standin.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/login/Login.hpp"
#include "tavix/login/OverlayClickableWidget.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/QProgressIndicator.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <vector>

/* Records every message box instead of showing it; each is answered with `answer`. */
class BoxCapture {
public:
	struct Box {
		BTMessageBox::Kind kind;
		BTMessageBoxInfo info;
	};

	BoxCapture()
	{
		BTMessageBox::setPresenter([this](BTMessageBox::Kind kind, QWidget *, const BTMessageBoxInfo &info) {
			boxes.push_back({kind, info});
			return answer;
		});
	}
	~BoxCapture() { BTMessageBox::setPresenter(nullptr); }

	std::vector<Box> boxes;
	bool answer = true;
};

template <class T = QWidget> T *Child(QWidget *root, const char *name)
{
	T *child = root->findChild<T *>(QString::fromLatin1(name));
	EXPECT_NE(child, nullptr) << name;
	return child;
}

inline int CurrentPage(Login *login)
{
	return Child<QStackedWidget>(login, "stackedWidget_2")->currentIndex();
}

/* Clicks the overlay that wraps the frame `name` ("frameID", "framePhone"), as a user clicking the frame. */
inline void ClickFrame(Login *login, const char *name)
{
	QWidget *frame = Child(login, name);
	auto *overlay = qobject_cast<OverlayClickableWidget *>(frame->parentWidget());
	ASSERT_NE(overlay, nullptr) << name;
	QPushButton *button = overlay->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
	ASSERT_NE(button, nullptr);
	button->click();
}

inline bool Busy(Login *login)
{
	QProgressIndicator *indicator = login->findChild<QProgressIndicator *>();
	return indicator && indicator->isAnimated();
}

/* Waits until the page's request in flight has been answered. */
inline bool WaitIdle(Login *login, int timeoutMs = 20000)
{
	return QTest::qWaitFor([login]() { return !Busy(login); }, timeoutMs);
}

/* The stand-in of the service shared by the tests of this binary; null (the test skips) when it cannot run. */
inline StandinProcess *Standin()
{
	static StandinProcess *process = []() -> StandinProcess * {
		auto *candidate = new StandinProcess();
		if (!candidate->start()) {
			delete candidate;
			return nullptr;
		}
		return candidate;
	}();
	if (process) {
		process->reset();
		ServiceState::instance()->apiUrl = process->httpUrl();
		ServiceState::instance()->webUrl = process->httpUrl();
		ServiceState::instance()->requestTimeoutMs = ServiceState::defaultRequestTimeoutMs;
	}
	return process;
}

#define REQUIRE_STANDIN(variable)                                                         \
	StandinProcess *variable = Standin();                                             \
	if (!variable) {                                                                  \
		QString why;                                                              \
		StandinProcess::available(&why);                                          \
		GTEST_SKIP() << "the service stand-in cannot run: " << why.toStdString(); \
	}

/* The requests the stand-in received for one API path ending, in order. */
inline QJsonArray RequestsTo(StandinProcess *standin, const QString &pathEnd)
{
	QJsonArray matching;
	for (const QJsonValue &request : standin->requests()) {
		if (request.toObject().value("path").toString().endsWith(pathEnd))
			matching.append(request);
	}
	return matching;
}

/* The JSON body of a recorded request (the stand-in logs it as an object or as text). */
inline QJsonObject BodyOf(const QJsonValue &request)
{
	const QJsonValue body = request.toObject().value("body");
	if (body.isObject())
		return body.toObject();
	return QJsonDocument::fromJson(body.toString().toUtf8()).object();
}

/* Chooses the mode by its frame and types credentials; waits until the background check has been answered. */
inline void TypeCredentials(Login *login, const char *frame, const QString &id, const QString &password)
{
	ClickFrame(login, frame);
	Child<QLineEdit>(login, "leID")->setText(id);
	Child<QLineEdit>(login, "lePwd")->setText(password);
	/* The check starts 500 ms after the last change; a rule the texts break sends none. */
	const bool checking = QTest::qWaitFor([login]() { return Busy(login); }, 2000);
	Q_UNUSED(checking);
	EXPECT_TRUE(WaitIdle(login));
}
