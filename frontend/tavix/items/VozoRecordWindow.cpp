/*
 * Builds the window for saved lives: a title bar, the state and remaining period, guide texts and
 * a scrolling area for the recordings. The constructor only sets up the frame with initial texts;
 * rows belong in verticalLayout_Items, and the widgets list names what the destructor has to
 * delete. The close button merely hides the window, so its contents are still there when it is
 * shown again.
 */
#include "tavix/items/VozoRecordWindow.hpp"
#include "tavix/widgets/PanelWindow.hpp"

#include "tavix/frame/FrameResources.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Creates the label, adds it to the given layout and returns it, so callers keep only the labels
// whose text changes later. Plain text format keeps any markup in a text from being interpreted.
QLabel *addLabel(QWidget *parent, QLayout *layout, const char *name, const QString &text, bool wrap = false)
{
	auto *label = new QLabel(text, parent);
	label->setObjectName(QString::fromLatin1(name));
	label->setTextFormat(Qt::PlainText);
	label->setWordWrap(wrap);
	layout->addWidget(label);
	return label;
}

} // namespace

VozoRecordWindow::VozoRecordWindow(QWidget *parent) : QDialog(parent)
{
	InitFrameResources();
	setObjectName(QStringLiteral("VozoRecordWindow"));
	setWindowTitle(QStringLiteral("Dialog"));
	QFrame *central = MakePanelWindow(this, QSize(447, 665), "centralframe");
	auto *column = new QVBoxLayout(central);

	auto *title = new QHBoxLayout();
	addLabel(central, title, "label", QStringLiteral("라이브 저장"));
	btnClose = new QPushButton(central);
	btnClose->setObjectName(QStringLiteral("btnClose"));
	btnClose->setIcon(QIcon(QStringLiteral(":/tavix/svg/window_ic_close.svg")));
	title->addWidget(btnClose);
	column->addLayout(title);

	auto *user = new QHBoxLayout();
	lbName = addLabel(central, user, "lbName", QString());
	lbState = addLabel(central, user, "lbState", QStringLiteral("미사용"));
	column->addLayout(user);
	auto *use = new QHBoxLayout();
	addLabel(central, use, "label_4", QStringLiteral("남은 기간"));
	label_Remain = addLabel(central, use, "label_Remain", QStringLiteral("30일"));
	column->addLayout(use);

	auto *guideHead = new QHBoxLayout();
	addLabel(central, guideHead, "label_5", QStringLiteral("라이브 저장 안내"));
	btnInfo = new QPushButton(QStringLiteral("전체보기"), central);
	btnInfo->setObjectName(QStringLiteral("btnInfo"));
	guideHead->addWidget(btnInfo);
	column->addLayout(guideHead);
	// The guide sentences wrap; without that each would ask for the width of its longest line and
	// push the panel wider.
	addLabel(
		central, column, "label_6",
		QStringLiteral("라이브 저장 아이템을 이용하여 해당 기간동안 진행한 라이브를 7일간 보관할 수 있습니다."),
		true);
	addLabel(central, column, "label_7",
		 QStringLiteral(
			 "보관된 라이브는 파일로 다운로드 받을 수 있으며, 보관 기간 이후에는 다운로드 불가합니다."),
		 true);
	addLabel(central, column, "label_8",
		 QStringLiteral(
			 "다운로드 받는 동안 앱을 벗어나거나 종료할 경우 또는 절전모드나 일부 기기 설정에 따라 "
			 "다운로드가 지연/중단될 수 있습니다. \n다른 라이브를 시청하며 다운로드 완료 알림을 기다려 "
			 "주세요."),
		 true);
	addLabel(central, column, "label_9", QStringLiteral("라이브 보관 내역"));

	auto *area = new QScrollArea(central);
	// Lets the contents follow the width of the scroll area instead of staying at their own size
	// hint.
	area->setWidgetResizable(true);
	auto *contents = new QWidget(area);
	auto *list = new QVBoxLayout(contents);
	lbNoitem = addLabel(contents, list, "lbNoitem",
			    QStringLiteral("라이브 저장 아이템을 사용 시\n라이브를 다운로드 받을 수 있습니다"));
	// A layout of its own for the rows: whatever is added to it later stays above the stretch that
	// follows, so a short list is packed at the top.
	verticalLayout_Items = new QVBoxLayout();
	verticalLayout_Items->setObjectName(QStringLiteral("verticalLayout_Items"));
	list->addLayout(verticalLayout_Items);
	list->addStretch();
	area->setWidget(contents);
	column->addWidget(area, 1);

	// An explicit hide() outlasts the showing of the window, so the hint for an empty list appears
	// only once it is shown by name.
	lbNoitem->hide();
	connect(btnClose, &QPushButton::clicked, this, &QWidget::hide);
}

// Leaves the deletion of the listed widgets to the event loop. One that is also a child of this
// window is destroyed together with it before that, and Qt then discards the pending deletion.
// as_const keeps the loop from detaching a shared Qt container.
VozoRecordWindow::~VozoRecordWindow()
{
	for (QWidget *widget : std::as_const(widgets))
		widget->deleteLater();
}
