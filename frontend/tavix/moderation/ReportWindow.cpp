/*
 * Leads the host through a report on a viewer in three pages: type, details and receipt. Init()
 * sets the target and requests the report types; the type buttons are built when that request
 * answers or fails. The OK button drives the path: page 0 to page 1, then an optional image
 * upload, then report(), whose success opens page 2. pageChanged() sets up each page, and
 * `sending` blocks a second submission while a request runs. Callbacks hold a QPointer, since the
 * window may be closed before they come back.
 */
#include "tavix/moderation/ReportWindow.hpp"
#include "tavix/widgets/PanelWindow.hpp"

#include "tavix/moderation/ModerationUi.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/ProfileWidget.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One chooser for the whole process, empty until setFileChooser() is called. A function-local
// static is built on first use, so it does not depend on the initialisation order of other files.
std::function<QString(QWidget *)> &fileChooser()
{
	static std::function<QString(QWidget *)> chooser;
	return chooser;
}

// Counted in UTF-16 units, as QString::size() does, so an emoji outside the basic plane uses two.
// The "/100" in the length texts and the placeholder repeats this limit.
constexpr int maxContentUnits = 100;

} // namespace

ReportWindow::ReportWindow(QWidget *parent) : QDialog(parent)
{
	setObjectName(QStringLiteral("ReportWindow"));
	QFrame *frame = MakePanelWindow(this, QSize(360, 423), "frameRadius");
	auto *layout = new QVBoxLayout(frame);
	layout->setSpacing(0);
	layout->setContentsMargins(9, 9, 9, 9);

	auto *titleFrame = new QFrame(frame);
	titleFrame->setObjectName(QStringLiteral("frame_Title"));
	titleFrame->setFixedHeight(40);
	auto *titleLayout = new QHBoxLayout(titleFrame);
	lbTitle = new QLabel(titleFrame);
	lbTitle->setObjectName(QStringLiteral("lbTitle"));
	lbTitle->setAlignment(Qt::AlignCenter);
	lbTitle->setStyleSheet(
		QStringLiteral("font-family: Pretendard; font-weight: 700; color: white; font-size: 14px;"));
	titleLayout->addWidget(lbTitle);
	layout->addWidget(titleFrame);

	stackedWidget = new QStackedWidget(frame);
	stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
	auto *pageType = new QWidget;
	pageType->setObjectName(QStringLiteral("pageType"));
	typeLayout = new QVBoxLayout(pageType);
	typeLayout->setObjectName(QStringLiteral("verticalLayout_2"));
	typeLayout->setSpacing(4);
	typeLayout->setContentsMargins(0, 0, 0, 0);
	// The stretch must stay the last item: buildTypeButtons() inserts in front of it.
	typeLayout->addStretch();

	auto *pageInfo = new QWidget;
	pageInfo->setObjectName(QStringLiteral("pageInfo"));
	auto *infoLayout = new QVBoxLayout(pageInfo);
	infoLayout->setSpacing(10);
	infoLayout->setContentsMargins(20, 10, 20, 10);
	lbInputTitle = plainTextLabel(new QLabel(pageInfo));
	lbInputTitle->setObjectName(QStringLiteral("lbInputTitle"));
	lbInputTitle->setFixedHeight(18);
	infoLayout->addWidget(lbInputTitle);
	auto *textFrame = new QFrame(pageInfo);
	textFrame->setObjectName(QStringLiteral("frame_2"));
	textFrame->setFixedHeight(180);
	auto *textLayout = new QVBoxLayout(textFrame);
	textEdit_content = new QTextEdit(textFrame);
	textEdit_content->setObjectName(QStringLiteral("textEdit_content"));
	textEdit_content->setAcceptRichText(false);
	textEdit_content->setPlaceholderText(moderationText("자세한 내용을 입력해 주세요 (최대 100자)"));
	lbLength = new QLabel(textFrame);
	lbLength->setObjectName(QStringLiteral("lbLength"));
	lbLength->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	textLayout->addWidget(textEdit_content);
	textLayout->addWidget(lbLength);
	infoLayout->addWidget(textFrame);
	auto *attachLine = new QHBoxLayout;
	pushButton_add = new QPushButton(moderationText("이미지 첨부"), pageInfo);
	pushButton_add->setObjectName(QStringLiteral("pushButton_add"));
	// The checked state stands for "an image is attached"; setAttachment() and on_pushButton_Add()
	// keep it in step with attachmentPath.
	pushButton_add->setCheckable(true);
	pushButton_add->setFixedHeight(20);
	pushButton_add->setFocusPolicy(Qt::NoFocus);
	pushButton_add->setIcon(QIcon(QStringLiteral(":/tavix/svg/btn_addfile_ic.svg")));
	pushButton_add->setIconSize(QSize(16, 16));
	pushButton_add->setProperty("role", QStringLiteral("radio"));
	auto *hint = new QLabel(moderationText("신고내용과 관련된 이미지가 있으면 첨부해 주세요."), pageInfo);
	hint->setObjectName(QStringLiteral("label_4"));
	attachLine->addWidget(pushButton_add);
	attachLine->addWidget(hint);
	infoLayout->addLayout(attachLine);

	auto *pageResult = new QWidget;
	pageResult->setObjectName(QStringLiteral("pageResult"));
	auto *resultLayout = new QVBoxLayout(pageResult);
	profile = new ProfileWidget(pageResult);
	profile->setObjectName(QStringLiteral("profile"));
	profile->setFixedSize(70, 70);
	lbNick = plainTextLabel(new QLabel(pageResult));
	lbNick->setObjectName(QStringLiteral("lbNick"));
	lbNick->setAlignment(Qt::AlignCenter);
	lbId = plainTextLabel(new QLabel(pageResult));
	lbId->setObjectName(QStringLiteral("lbId"));
	lbId->setAlignment(Qt::AlignCenter);
	lbDateTitle = plainTextLabel(new QLabel(pageResult));
	lbDateTitle->setObjectName(QStringLiteral("lbDateTitle"));
	lbDateText = plainTextLabel(new QLabel(pageResult));
	lbDateText->setObjectName(QStringLiteral("lbDateText"));
	resultLayout->addWidget(profile, 0, Qt::AlignHCenter);
	resultLayout->addWidget(lbNick);
	resultLayout->addWidget(lbId);
	resultLayout->addWidget(lbDateTitle);
	resultLayout->addWidget(lbDateText);
	resultLayout->addStretch();

	// The order fixes the page numbers 0, 1 and 2 that pageChanged() and on_pushButton_OK() test
	// for.
	stackedWidget->addWidget(pageType);
	stackedWidget->addWidget(pageInfo);
	stackedWidget->addWidget(pageResult);
	layout->addWidget(stackedWidget);

	auto *line = new QFrame(frame);
	line->setObjectName(QStringLiteral("line"));
	line->setFrameShape(QFrame::HLine);
	layout->addWidget(line);
	auto *footer = new QFrame(frame);
	footer->setObjectName(QStringLiteral("frame_Footer"));
	auto *footerLayout = new QHBoxLayout(footer);
	pushButton = new QPushButton(tr("Cancel"), footer);
	pushButton->setObjectName(QStringLiteral("pushButton"));
	pushButton->setFocusPolicy(Qt::NoFocus);
	pushButton_OK = new QPushButton(tr("Next"), footer);
	pushButton_OK->setObjectName(QStringLiteral("pushButton_OK"));
	pushButton_OK->setFocusPolicy(Qt::NoFocus);
	footerLayout->addStretch();
	footerLayout->addWidget(pushButton);
	footerLayout->addWidget(pushButton_OK);
	layout->addWidget(footer);

	static const char *const builtIn[] = {"음란", "불법", "유해, 폭력, 혐오", "증오, 차별, 욕설, 비하",
					      "기타 서비스 이용행위"};
	// Codes start at 1, because a typeCode of 0 means that nothing is chosen. These types serve as
	// the fallback when the server offers none.
	for (int i = 0; i < 5; i++)
		types.append({QString::number(i + 1), moderationText(builtIn[i])});

	connect(stackedWidget, &QStackedWidget::currentChanged, this, &ReportWindow::pageChanged);
	connect(textEdit_content, &QTextEdit::textChanged, this, &ReportWindow::textChanged);
	connect(pushButton, &QPushButton::clicked, this, &QDialog::accept);
	connect(pushButton_OK, &QPushButton::clicked, this, &ReportWindow::on_pushButton_OK);
	pushButton_OK->setEnabled(false);
	connect(pushButton_add, &QPushButton::clicked, this, &ReportWindow::on_pushButton_Add);
	stackedWidget->setCurrentIndex(0);
	// Called by hand: page 0 is already current, so setCurrentIndex(0) emits no currentChanged and
	// the title would stay empty.
	pageChanged(0);
}

// Applies to every report window. An empty function brings back the standard file dialog.
void ReportWindow::setFileChooser(std::function<QString(QWidget *)> chooser)
{
	fileChooser() = std::move(chooser);
}

// Page 0 has no type buttons until the request below ends. Success and failure both build them, so
// the host can report even when the type list cannot be loaded.
void ReportWindow::Init(qint64 user_key, const QString &profileUrl, const QString &nick, const QString &id, bool g)
{
	ghost = g;
	targetKey = user_key;
	lbLength->setText(moderationText("%1/100").arg(0));
	profile->Init(profileUrl);
	lbNick->setText(nick);
	lbId->setText(id);
	lbId->setVisible(!ghost);

	QPointer<ReportWindow> self(this);
	ApiClient::instance()->cs_center_report_type_setting(
		REQ::CSSENTER::ReportTypeSettingReq(),
		[self](const RES::CSSENTER::ReportTypeSettingRes &reply) {
			if (!self)
				return;
			// Collected separately, so that `types` keeps the built-in entries unless at least one
			// entry of the right group arrived.
			QList<QPair<QString, QString>> offered;
			for (const auto &item : reply.report_board_list)
				if (item && item->group_cd == QLatin1String("REPORT_TYPE_SUB_ENUM"))
					offered.append({item->code, item->code_nm});
			/* A list without any report type would leave nothing to choose: the built-in types stay. */
			if (!offered.isEmpty())
				self->types = offered;
			self->buildTypeButtons();
		},
		[self](const QString &) {
			if (self)
				self->buildTypeButtons();
		});
}

// Replaces all type buttons with one for each entry of `types`. `buttons` maps a button to its
// index in that list, so the list must not change without a rebuild.
void ReportWindow::buildTypeButtons()
{
	for (auto it = buttons.begin(); it != buttons.end(); ++it)
		it.key()->deleteLater();
	buttons.clear();
	for (int i = 0; i < types.size(); i++) {
		auto *button = new QPushButton(types[i].second, stackedWidget->widget(0));
		button->setCheckable(true);
		button->setMinimumHeight(38);
		button->setMaximumHeight(38);
		button->setIconSize(QSize(18, 18));
		// Inserts just before the stretch, which keeps the list order: with the stretch alone,
		// count() is 1 and the first button goes to 0, the second to 1.
		typeLayout->insertWidget(typeLayout->count() - 1, button);
		buttons.insert(button, i);
		connect(button, &QPushButton::clicked, this, &ReportWindow::on_checkButton_Clicked);
	}
	QPointer<ReportWindow> self(this);
	// Deferred to the event loop, so the window is resized after the rebuild has returned and the
	// layout knows the new buttons.
	QTimer::singleShot(0, this, [self]() {
		if (self) {
			self->adjustSize();
			self->update();
		}
	});
}

// Keeps at most one type checked, yet lets the host uncheck it again, which clears the choice and
// disables OK.
void ReportWindow::on_checkButton_Clicked()
{
	auto *button = qobject_cast<QPushButton *>(sender());
	if (!button || !buttons.contains(button))
		return;
	const auto &entry = types.value(buttons.value(button));
	if (button->isChecked()) {
		bool ok = false;
		// Code "3" gives 3; a code that is not a decimal number gives 0, with which
		// on_pushButton_OK() stays on page 0.
		typeCode = entry.first.toInt(&ok, 10);
		if (!ok)
			typeCode = 0;
		typeName = entry.second;
		pushButton_OK->setEnabled(true);
		// setChecked() does not emit clicked, so clearing the others does not call this slot
		// again.
		for (QPushButton *other : buttons.keys())
			if (other != button)
				other->setChecked(false);
	} else {
		typeCode = 0;
		typeName.clear();
		pushButton_OK->setEnabled(false);
	}
}

// Entering page 0 discards the choice, whereas pages 1 and 2 display the typeName chosen there.
void ReportWindow::pageChanged(int index)
{
	if (index == 0) {
		lbTitle->setText(moderationText("신고 대상 항목"));
		for (QPushButton *button : buttons.keys())
			button->setChecked(false);
		typeCode = 0;
		typeName.clear();
		pushButton_OK->setEnabled(false);
	} else if (index == 1) {
		lbTitle->setText(moderationText("신고 내용"));
		lbInputTitle->setText(typeName);
		// Stays disabled until textChanged() sees some text.
		pushButton_OK->setEnabled(false);
	} else if (index == 2) {
		lbTitle->setText(moderationText("신고가 접수 되었습니다."));
		lbDateTitle->setText(moderationText("신고항목 %1").arg(typeName));
		lbDateText->setText(moderationText("신고일시 %1").arg(receiptTime(QDateTime::currentDateTime())));
		// The report is done, so there is nothing left to cancel; OK closes the window from here.
		pushButton->hide();
		pushButton_OK->setText(moderationText("OK"));
		pushButton_OK->setEnabled(true);
	}
}

// Enforces the length limit by removing what was just typed or pasted rather than the end of the
// text, then updates the counter and the OK button.
void ReportWindow::textChanged()
{
	if (trimming)
		return;
	QString text = textEdit_content->toPlainText();
	if (text.size() > maxContentUnits) {
		/* The surplus before the cursor goes in one step, never half of a surrogate pair. */
		QTextCursor cursor = textEdit_content->textCursor();
		int end = cursor.position();
		// After an insertion the cursor stands behind the new text. Pasting 5 units at position 40
		// into 98 gives 103 units and a cursor at 45, so 42 to 45 is removed and 100 remain.
		int start = std::max(0, end - int(text.size() - maxContentUnits));
		if (start > 0 && text.at(start).isLowSurrogate())
			start--;
		text.remove(start, end - start);
		// Still too long when the cursor had fewer units before it than the surplus; the rest is
		// then cut from the end.
		if (text.size() > maxContentUnits) {
			int keep = maxContentUnits;
			// If the first unit to drop is the second half of a pair, its first half goes too,
			// leaving 99 units.
			if (text.at(keep).isLowSurrogate())
				keep--;
			text.truncate(keep);
		}
		trimming = true;
		{
			// setPlainText() would emit textChanged and enter this slot again. It also moves the
			// cursor to the start, so the cursor is put back where the cut was made.
			const QSignalBlocker blocker(textEdit_content);
			textEdit_content->setPlainText(text);
			cursor = textEdit_content->textCursor();
			cursor.setPosition(std::min(start, int(text.size())));
			textEdit_content->setTextCursor(cursor);
		}
		trimming = false;
	}
	pushButton_OK->setEnabled(!text.isEmpty() && !sending);
	lbLength->setText(moderationText("%1/100").arg(text.size()));
}

// Returns the text to show the user, or an empty string when the file is acceptable.
QString ReportWindow::attachmentProblem(const QString &path)
{
	const QFileInfo info(path);
	if (!info.exists() || !info.isFile())
		return moderationText("파일을 찾을 수 없습니다.");
	if (info.size() > maxAttachmentBytes)
		return moderationText("10MB 이하의 이미지만 첨부할 수 있습니다.");
	QImageReader reader(path);
	// Judges by the file's bytes instead of its extension: a BMP renamed to .png is refused, and
	// so is a file whose format is not recognised, as its format is empty.
	reader.setDecideFormatFromContent(true);
	const QByteArray format = reader.format().toLower();
	if (format != "png" && format != "gif" && format != "jpeg" && format != "jpg")
		return moderationText("PNG, GIF, JPG 이미지만 첨부할 수 있습니다.");
	return QString();
}

// Sets path, check mark and caption together. A refused file also drops an earlier attachment, so
// a non-empty attachmentPath has passed the check at least once.
bool ReportWindow::setAttachment(const QString &path)
{
	const QString problem = attachmentProblem(path);
	if (!problem.isEmpty()) {
		attachmentPath.clear();
		pushButton_add->setChecked(false);
		pushButton_add->setText(moderationText("이미지 첨부"));
		BTMessageBoxInfo info;
		info.title = moderationText("이미지 첨부");
		info.reason = problem;
		BTMessageBox::showInformation(this, info);
		return false;
	}
	attachmentPath = QFileInfo(path).absoluteFilePath();
	pushButton_add->setChecked(true);
	pushButton_add->setText(attachmentPath);
	return true;
}

// The click has already flipped the button: checked now means the host wants to attach an image,
// unchecked means removing the present one.
void ReportWindow::on_pushButton_Add()
{
	if (pushButton_add->isChecked()) {
		QPointer<ReportWindow> self(this);
		const QString path = fileChooser() ? fileChooser()(this)
						   : QFileDialog::getOpenFileName(this, tr("Open File"), QString(),
										  tr("Images (*.png *.gif *.jpg)"));
		// The dialog runs its own event loop, in which this window may be destroyed.
		if (!self)
			return;
		// Cancelling the dialog has to undo the flip made by the click, or the button would claim
		// an attachment.
		if (path.isEmpty()) {
			pushButton_add->setChecked(false);
			attachmentPath.clear();
			return;
		}
		setAttachment(path);
	} else {
		attachmentPath.clear();
		pushButton_add->setText(moderationText("이미지 첨부"));
		pushButton_add->setChecked(false);
	}
}

void ReportWindow::on_pushButton_OK()
{
	const int page = stackedWidget->currentIndex();
	if (page == 0) {
		if (typeCode > 0)
			stackedWidget->setCurrentIndex(1);
	} else if (page == 1) {
		// Repeats the conditions behind the button's enabled state, so that a report without text
		// or type, or a second one in parallel, cannot start here.
		if (sending || textEdit_content->toPlainText().isEmpty() || typeCode == 0)
			return;
		// The upload goes first, because the report refers to the image by the number the upload
		// returns.
		if (!attachmentPath.isEmpty())
			fileUpload();
		else
			report(0);
	} else {
		close();
	}
}

void ReportWindow::setSending(bool on)
{
	sending = on;
	pushButton_OK->setEnabled(!on && !textEdit_content->toPlainText().isEmpty());
}

// Uploads the image and continues in report(). A file that no longer passes the check stops the
// submission: setAttachment() shows the reason and drops it, and the next press of OK reports
// without an image.
void ReportWindow::fileUpload()
{
	if (attachmentPath.isEmpty()) {
		report(0);
		return;
	}
	/* The file may have changed since it was chosen: checked again right before it leaves. */
	if (!setAttachment(attachmentPath))
		return;
	REQ::REPORT::UploadReq request;
	request.file_table = QStringLiteral("comm_file_info");
	request.file_sort = QStringLiteral("2");
	request.file_thumb = QStringLiteral("0");
	request.file_type = QStringLiteral("24");
	request.file_comm_key = QString::number(moderationHostKey());
	setSending(true);
	QPointer<ReportWindow> self(this);
	ApiClient::instance()->img_upload_proc(
		request, attachmentPath,
		[self](const RES::REPORT::UploadRes &reply) {
			if (self)
				self->report(reply.temp_file_sn);
		},
		[self](const QString &) {
			// A failed upload does not hold the report back; it goes out with file number 0, as
			// one without an image does.
			if (self)
				self->report(0);
		});
}

// Reads the text at this moment, so edits made during the upload are included. Success leads to
// the receipt page; failure frees the OK button for another try.
void ReportWindow::report(qint64 tempFileSn)
{
	REQ::REPORT::ReportProcReq request;
	request.report_type_cd = QStringLiteral("2");
	request.report_user_key = moderationHostKey();
	request.target_user_key = targetKey;
	request.type_cd = QStringLiteral("2");
	request.type_sub_cd = QString::number(typeCode);
	request.report_content = textEdit_content->toPlainText();
	request.title = typeName;
	request.temp_comm_file_sn = tempFileSn;
	request.file_type = QString();
	request.comm_key = 0;
	request.vod_key = moderationVodKey();
	setSending(true);
	QPointer<ReportWindow> self(this);
	ApiClient::instance()->report_proc(
		request,
		[self](const RES::REPORT::ReportProcRes &) {
			if (!self)
				return;
			// Cleared directly rather than by setSending(), because the page change that follows
			// sets the OK button itself.
			self->sending = false;
			self->stackedWidget->setCurrentIndex(2);
		},
		[self](const QString &message) {
			/* A window closed in the meantime says nothing more. */
			if (!self)
				return;
			// Comes before the `finished` test, so `sending` is reset in either case; a closed
			// window that still exists then skips the message.
			self->setSending(false);
			if (self->finished)
				return;
			BTMessageBoxInfo info;
			info.title = moderationText("신고 실패");
			info.reason = message;
			BTMessageBox::showInformation(self, info);
		});
}

// accept() and reject() both end here, so one override catches either way of closing. The flag
// tells a late report failure that the host has left.
void ReportWindow::done(int result)
{
	finished = true;
	QDialog::done(result);
}

// Formats a 12-hour time with the half of the day in front: 00:05 becomes 오전 12:05, 12:00 becomes
// 오후 12:00 and 13:07 becomes 오후 01:07.
QString ReportWindow::receiptTime(const QDateTime &when)
{
	const int hour = when.time().hour();
	const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
	// The date pattern itself is translated, so a translation must keep the yyyy, MM and dd
	// fields.
	return when.date().toString(moderationText("yyyy년 MM월 dd일")) + QLatin1Char(' ') +
	       QStringLiteral("%1 %2:%3")
		       .arg(moderationText(hour < 12 ? "오전" : "오후"))
		       .arg(hour12, 2, 10, QLatin1Char('0'))
		       .arg(when.time().minute(), 2, 10, QLatin1Char('0'));
}
