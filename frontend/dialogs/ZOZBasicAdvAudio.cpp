#include "dialogs/ZOZBasicAdvAudio.hpp"
#include "util/message-boxes.hpp"

#include <QVBoxLayout>

ZOZBasicAdvAudio::ZOZBasicAdvAudio(QWidget *parent) : QDialog(parent)
{
	setObjectName(QStringLiteral("ZOZBasicAdvAudio"));
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	setWindowTitle(QTStr("Basic.AdvAudio"));
	new QVBoxLayout(this);
	resize(700, 300);
}

ZOZBasicAdvAudio::~ZOZBasicAdvAudio() = default;

void ZOZBasicAdvAudio::SetIconsVisible(bool visible)
{
	iconsVisible = visible;
}
