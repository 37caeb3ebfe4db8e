/*
 * Builds the About dialog with each widget at a fixed position inside a sunken panel. It fills the
 * system and memory lines from systeminfo, then adapts the layout to fonts wider than the designed
 * one. The constructor creates every label through makeLabel, which parents it to Panel1.
 * FormCreate must run before fitTexts, because fitting measures the real texts. wrapSystemLine
 * then moves the lower labels and the button down, and grows the panel and the dialog, by whatever
 * height a wrapped system line adds. The dialog frees itself on close and centres itself whenever
 * it is shown.
 */
#include "about/aboutbox.h"

#include "about/designedfont.h"
#include "about/pictures.h"
#include "about/placement.h"
#include "about/systeminfo.h"
#include "about/urllabel.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

// The dialog's only fixed size until wrapSystemLine enlarges it by the height of any extra system
// lines.
constexpr QSize clientSize(268, 293);
constexpr int labelGap = 4; // between a label and the control on its right

// The positions were laid out for a narrow 8-point face; the fonts a Linux desktop substitutes
// run wider. A text that would run past `right` is narrowed first, and if that is not enough,
// cut short, with the whole text in its tool tip and for screen readers.
void fitLabel(QLabel *label, int right) {
    label->adjustSize();
    // Room is counted from the label's own left edge: a label at x 24 with right 255 gets 231
    // pixels.
    const int room = right - label->x();
    if (label->width() <= room)
        return;
    QFont narrow = label->font();
    // Only the stretch changes; the size stays, so the line height and the rows below are
    // unaffected.
    narrow.setStretch(QFont::SemiCondensed);
    label->setFont(narrow);
    label->adjustSize();
    if (label->width() <= room)
        return;
    const QString whole = label->text();
    // margins is what adjustSize adds around the bare text. Example: label 240 wide, text 236,
    // room 231 gives margins 4, so the text is elided to 227 pixels.
    const int margins = label->width() - label->fontMetrics().horizontalAdvance(whole);
    label->setText(label->fontMetrics().elidedText(whole, Qt::ElideRight, room - margins));
    label->setToolTip(whole);
    label->setAccessibleName(whole);
    // Pinned to exactly room wide so the label ends at right even when the elided text falls a few
    // pixels short.
    label->resize(room, label->height());
}

} // namespace

// The closing order matters: texts are filled first, then fitted (which may resize the dialog),
// and only then does OK take the focus.
TAboutBox::TAboutBox(QWidget *owner, const QString &webAddress)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Zol Software.........."));
    // Closing frees the dialog and all its children, so no caller may use the pointer after close.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(clientSize);
    setFont(designedFont());

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 8, 257, 241);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 113, 81);
    // Drawn at the label's current size, so this must come after setGeometry.
    ProgramIcon->setPixmap(programPicture(ProgramIcon->size()));
    ProgramIcon->setAccessibleName(QStringLiteral("Zol Ping"));

    ProductName = makeLabel(QStringLiteral("Product Name : Zol Ping"), "ProductName", {128, 16});
    Version = makeLabel(QStringLiteral("Version V1.0"), "Version", {128, 40});
    Label5 = makeLabel(QStringLiteral("Copyright © 2026 Zol Software"), "Label5", {26, 97});
    Label1 = makeLabel(QStringLiteral("Comments:"), "Label1", {24, 120});
    Label2 = makeLabel(QStringLiteral("Shows the ping of your game servers"), "Label2", {24, 136});
    Label3 = makeLabel(QStringLiteral("at a glance. Please report problems"), "Label3", {24, 152});
    Label6 = makeLabel(QStringLiteral("to the address below."), "Label6", {24, 168});

    URL2 = new UrlLabel(webAddress, Panel1);
    URL2->setObjectName(QStringLiteral("URL2"));
    URL2->move(24, 184);

    Bevel1 = new QFrame(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel1->setGeometry(24, 200, 209, 2);

    // os and PhysMem start empty; FormCreate fills them before fitTexts measures anything.
    os = makeLabel(QString(), "os", {8, 208});
    Label4 = makeLabel(QStringLiteral("Memory Available to Windows:"), "Label4", {6, 224});
    PhysMem = makeLabel(QString(), "PhysMem", {168, 224});

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(118, 266, 65, 26);
    // As default button, Enter in the dialog clicks OK even when another control has the focus.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    FormCreate();
    fitTexts();
    OKButton->setFocus();
}

// Positions are in Panel1's coordinates, since every label made here is its child.
QLabel *TAboutBox::makeLabel(const QString &text, const char *name, const QPoint &position) {
    auto *label = new QLabel(text, Panel1);
    label->setObjectName(QLatin1String(name));
    label->move(position);
    return label;
}

void TAboutBox::FormCreate() {
    os->setText(operatingSystemText(currentOsVersion()));
    PhysMem->setText(physicalMemoryText(totalPhysicalMemory()));
}

void TAboutBox::fitTexts() {
    // contentsRect leaves out the sunken frame; adding 1 turns QRect's inclusive right edge into
    // the first pixel past the contents.
    const int panelRight = Panel1->contentsRect().right() + 1;
    for (QLabel *label : {ProductName, Version, Label5, Label1, Label2, Label3, Label6,
                          static_cast<QLabel *>(URL2), PhysMem})
        fitLabel(label, panelRight);
    // Label4 shares a row with PhysMem at x 168, so it must stop labelGap short of it (at 164),
    // not at the panel's edge.
    fitLabel(Label4, PhysMem->x() - labelGap);
    // Runs last because it moves Label4 and PhysMem down, and their widths were fitted just
    // before.
    wrapSystemLine(panelRight);
}

void TAboutBox::wrapSystemLine(int right) {
    // Kernel, distribution and its release rarely fit one line of the panel: the line wraps,
    // and the memory line, the panel's bottom and the button move down by what it adds.
    const int oneLine = os->sizeHint().height();
    os->setWordWrap(true);
    const int lineWidth = right - os->x();
    // heightForWidth gives the wrapped height at that width; a text that fits one line yields
    // oneLine, and nothing moves.
    os->resize(lineWidth, os->heightForWidth(lineWidth));
    // Example: two lines at 13 pixels each give extra 13, and everything below the line, the
    // panel, OK and the dialog all grow or move by 13.
    const int extra = os->height() - oneLine;
    if (extra <= 0)
        return;
    for (QWidget *below : {static_cast<QWidget *>(Label4), static_cast<QWidget *>(PhysMem)})
        below->move(below->x(), below->y() + extra);
    Panel1->resize(Panel1->width(), Panel1->height() + extra);
    OKButton->move(OKButton->x(), OKButton->y() + extra);
    // The earlier fixed size would otherwise keep the dialog at its old height.
    setFixedSize(width(), height() + extra);
}

void TAboutBox::OKButtonClick() {
    accept();
}

void TAboutBox::showEvent(QShowEvent *event) {
    // Centred before the base showEvent so the window appears in place rather than jumping.
    centreOnScreen(this);
    QDialog::showEvent(event);
}
