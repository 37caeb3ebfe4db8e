#include "about/splash.h"

#include "about/designedfont.h"
#include "about/effectlabel.h"
#include "about/pictures.h"
#include "about/placement.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QTimer>

namespace {

constexpr QSize clientSize(266, 266);
constexpr int showMilliseconds = 3000;

// Both titles get the same font, colour and shadow; only text and geometry differ. The 29-pixel
// size is a ceiling: EffectLabel narrows and shrinks the font when a substitute face runs wider.
EffectLabel *makeTitle(const QString &text, const char *name, const QRect &geometry,
                       QWidget *parent) {
    auto *label = new EffectLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(29);
    label->setFont(font);
    QPalette silver = label->palette();
    silver.setColor(QPalette::WindowText, QColor(0xc0, 0xc0, 0xc0));
    label->setPalette(silver);
    label->setShadowDepth(10);
    // The face starts in the classic window-frame colour, black, and brightens to silver.
    // Desktop themes have no frame colour of their own to take instead.
    label->setFaceFrom(Qt::black);
    return label;
}

} // namespace

TAboutfrm::TAboutfrm(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Aboutfrm"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(clientSize);
    setFont(designedFont());

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // rect() already has the final size here because setFixedSize ran first.
    Panel1->setGeometry(rect());

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(Panel1->rect());
    Image1->setPixmap(splashPicture(Image1->size()));

    Lab = makeTitle(QStringLiteral("Zol Software"), "Lab", QRect(56, 24, 153, 49), Panel1);
    lab1 = makeTitle(QStringLiteral("Zol Ping"), "lab1", QRect(80, 88, 121, 57), Panel1);

    Label8 = new QLabel(QStringLiteral("Copyright © 2026 Zol Software"), Panel1);
    Label8->setObjectName(QStringLiteral("Label8"));
    // Lets the picture show through around the text.
    Label8->setAttribute(Qt::WA_TranslucentBackground);
    QPalette aqua = Label8->palette();
    aqua.setColor(QPalette::WindowText, QColor(0x00, 0xff, 0xff));
    Label8->setPalette(aqua);
    Label8->move(58, 236);
    Label8->adjustSize();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(showMilliseconds);
    connect(Timer1, &QTimer::timeout, this, &TAboutfrm::Timer1Timer);

    FormCreate();
}

void TAboutfrm::FormCreate() {
    // Called from the constructor, so the three seconds count from construction, not from the
    // first showing.
    Timer1->start();
}

void TAboutfrm::Timer1Timer() {
    close();
}

void TAboutfrm::FormClose() {
    Timer1->stop();
}

void TAboutfrm::done(int result) {
    // Every way out (the timer, Escape, a caller's reject) passes here.
    FormClose();
    QDialog::done(result);
}

void TAboutfrm::showEvent(QShowEvent *event) {
    centreOnScreen(this);
    QDialog::showEvent(event);
}

void TAboutfrm::closeEvent(QCloseEvent *event) {
    FormClose();
    QDialog::closeEvent(event);
}
