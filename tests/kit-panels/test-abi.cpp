/* The panel declaration's meta-object is the contract between two binaries: separately compiled copies list the
 * same two signals at the same indexes, so connections made through one copy receive emissions through the other. */

#include "panel-widget.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

extern "C" QCefWidget *AbiCopyCreateWidget();
extern "C" const QMetaObject *AbiCopyMetaObject();
extern "C" void AbiCopyEmit(QCefWidget *widget, const char *title, const char *url);

TEST(PanelContract, CopiesAgreeOnTheMetaObject)
{
	const QMetaObject *ours = &QCefWidget::staticMetaObject;
	const QMetaObject *theirs = AbiCopyMetaObject();
	ASSERT_NE(ours, theirs) << "the copy must be a separate meta-object for this test to mean anything";

	for (const QMetaObject *meta : {ours, theirs}) {
		EXPECT_STREQ(meta->className(), "QCefWidget");
		EXPECT_EQ(meta->superClass(), &QWidget::staticMetaObject);
		EXPECT_EQ(meta->methodCount() - meta->methodOffset(), 2);
		EXPECT_EQ(meta->propertyCount(), meta->propertyOffset());
		EXPECT_EQ(meta->method(meta->methodOffset()).methodSignature(), "titleChanged(QString)");
		EXPECT_EQ(meta->method(meta->methodOffset() + 1).methodSignature(), "urlChanged(QString)");
		EXPECT_EQ(meta->method(meta->methodOffset()).methodType(), QMetaMethod::Signal);
		EXPECT_EQ(meta->method(meta->methodOffset() + 1).methodType(), QMetaMethod::Signal);
	}
	EXPECT_EQ(ours->indexOfSignal("titleChanged(QString)"), theirs->indexOfSignal("titleChanged(QString)"));
	EXPECT_EQ(ours->indexOfSignal("urlChanged(QString)"), theirs->indexOfSignal("urlChanged(QString)"));
}

TEST(PanelContract, ConnectionsCrossTheCopies)
{
	std::unique_ptr<QCefWidget> widget(AbiCopyCreateWidget());
	/* Connected by our copy's signal indexes, emitted by the other copy. */
	QSignalSpy titles(widget.get(), QCefWidget::staticMetaObject.method(
						QCefWidget::staticMetaObject.indexOfSignal("titleChanged(QString)")));
	ASSERT_TRUE(titles.isValid());
	QSignalSpy urls(widget.get(), QCefWidget::staticMetaObject.method(
					      QCefWidget::staticMetaObject.indexOfSignal("urlChanged(QString)")));
	ASSERT_TRUE(urls.isValid());

	AbiCopyEmit(widget.get(), "Title", "http://127.0.0.1/page");
	ASSERT_EQ(titles.count(), 1);
	EXPECT_EQ(titles[0][0].toString(), "Title");
	ASSERT_EQ(urls.count(), 1);
	EXPECT_EQ(urls[0][0].toString(), "http://127.0.0.1/page");
}

TEST(PanelContract, ModuleWidgetIsAPanelWithItsOwnSignalAndSlot)
{
	QCefWidgetInternal widget(nullptr, "about:blank", nullptr);
	const QMetaObject *meta = widget.metaObject();
	EXPECT_STREQ(meta->className(), "QCefWidgetInternal");
	EXPECT_EQ(meta->superClass(), &QCefWidget::staticMetaObject);
	ASSERT_EQ(meta->methodCount() - meta->methodOffset(), 2);
	EXPECT_EQ(meta->method(meta->methodOffset()).methodSignature(), "readyToClose()");
	EXPECT_EQ(meta->method(meta->methodOffset() + 1).methodSignature(), "Init()");
	EXPECT_EQ(meta->method(meta->methodOffset() + 1).methodType(), QMetaMethod::Slot);

	/* The studio connects by signature: the module's own widget answers it at the shared index. */
	QSignalSpy titles(&widget, SIGNAL(titleChanged(QString)));
	QMetaObject::invokeMethod(&widget, "titleChanged", Q_ARG(QString, "Direct"));
	ASSERT_EQ(titles.count(), 1);
}
