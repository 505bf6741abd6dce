/*
 * Builds a frameless fixed-size dialog whose labels lie over a painted gradient and bevel. The
 * constructor makes the same contents for both modes and starts the closing timer just for the
 * splash. The timer, the button and the loss of activation all end in accept(), while a click on
 * the link label goes through the event filter to the operator. The two free functions manage the
 * splash through a guarded pointer, which turns null when the dialog is deleted.
 */
#include "ui/about.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "server/links.h"
#include "server/support.h"

namespace {

constexpr int kWidth = 384, kHeight = 286;
const QColor kText(255, 255, 192);

QFont Arial(double points, bool bold = false) {
    QFont f("Arial");
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setItalic(true);
    return f;
}

// The label belongs to its parent, which deletes it. The translucent background lets the gradient
// painted by the dialog show behind the text.
QLabel* Text(QWidget* parent, const QString& text, const QFont& font, const QColor& colour) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setAttribute(Qt::WA_TranslucentBackground);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->adjustSize();
    return l;
}

// Across the whole window at height y.
void Centre(QLabel* l, int y) {
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setGeometry(0, y, kWidth, l->sizeHint().height());
}

}  // namespace

frmAbout::frmAbout(Operator& op, Mode mode, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), op_(op) {
    setObjectName("frmAbout");
    setWindowTitle("About Orvanel");
    setFixedSize(kWidth, kHeight);

    auto* icon = new QLabel(this);
    icon->setObjectName("imgIcon");
    icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    icon->setGeometry(32, 24, 32, 32);

    auto* product = Text(this, "Orvanel", Arial(24, true), kText);
    product->setObjectName("lblProduct");
    product->move(80, 24);

    auto* notice = Text(this, QString::fromUtf8(modOpenURL::Notice.data(), modOpenURL::Notice.size()), Arial(8.25),
                        kText);
    notice->setObjectName("lblNotice");
    notice->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // A notice longer than its box keeps its right end where it was meant to be.
    const int noticeWidth = std::max(255, notice->sizeHint().width());
    // The right edge stays at 80 + 255 = 335. A notice 300 wide starts at 35, and one of 255 or
    // less starts at 80 and is aligned right inside the box.
    notice->setGeometry(80 + 255 - noticeWidth, 56, noticeWidth, notice->sizeHint().height());

    auto* version = Text(this, QString::fromStdString(modOpenURL::VersionText(ORVANEL_VERSION)), Arial(12), kText);
    version->setObjectName("lblVersion");
    Centre(version, 80);

    auto* comments = Text(this,
                          "Please send comments to: " +
                              QString::fromUtf8(modMain::SupportAddress.data(), modMain::SupportAddress.size()),
                          Arial(9.75), kText);
    comments->setObjectName("lblComments");
    Centre(comments, 144);

    auto* visit = Text(this, "For the latest version visit:", Arial(9.75), kText);
    visit->setObjectName("lblVisit");
    Centre(visit, 176);

    QFont linkFont = Arial(9.75);
    linkFont.setUnderline(true);
    link_ = Text(this, QString::fromUtf8(modOpenURL::WebSite.data(), modOpenURL::WebSite.size()), linkFont,
                 QColor(255, 255, 0));
    link_->setObjectName("lblWebSite");
    link_->setCursor(Qt::PointingHandCursor);
    link_->setAccessibleName(link_->text());
    link_->adjustSize();
    link_->move((kWidth - link_->width()) / 2, 192);
    // The label holds plain text, not a rich text link, so its clicks have to be caught in
    // eventFilter.
    link_->installEventFilter(this);

    ok_ = new QPushButton("O K", this);
    ok_->setObjectName("cmdOK");
    ok_->setGeometry(288, 240, 73, 25);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    closing_.setSingleShot(true);
    closing_.setInterval(3000);
    connect(&closing_, &QTimer::timeout, this, &QDialog::accept);
    // The 3 seconds run from construction, not from show(), so a splash should be shown as soon as
    // it is made.
    if (mode == Mode::Splash) closing_.start();

    // Centred on the screen that holds the parent, not on the parent itself. The fixed size set
    // above makes rect() right before the window is shown.
    if (const QScreen* s = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

frmAbout* ShowSplash(QPointer<frmAbout>& splash, Operator& op, QWidget* owner) {
    // An earlier splash is closed before its pointer is overwritten, or nothing would lead to it
    // any more.
    CloseSplash(splash);
    splash = new frmAbout(op, frmAbout::Mode::Splash, owner);
    // Also covers the timer and the button: QDialog::accept() honours this attribute, so the
    // dialog is deleted however it ends, and the QPointer is cleared.
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    return splash;
}

void CloseSplash(const QPointer<frmAbout>& splash) {
    // The QPointer is null once the dialog is gone, so calling this late or twice does nothing.
    if (splash) splash->close();
}

void frmAbout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    // Black at the top to blue at the bottom, a line per row.
    for (int y = 0; y < h; ++y) {
        // With a height of 286, row 0 gets blue 0, row 143 gets 128 and row 285 gets 255.
        p.setPen(QColor(0, 0, std::min(255, y * 256 / h)));
        p.drawLine(0, y, w - 1, y);
    }
    // A raised bevel: light on the top and left, dark on the bottom and
    // right, mitred at the corners.
    const QColor light(128, 128, 255), pale(192, 192, 255), dark(0, 0, 96);
    p.fillRect(0, 0, w, 6, light);
    p.fillRect(0, 0, 6, h, light);
    p.setPen(pale);
    p.drawLine(0, 0, 6, 6);
    p.setPen(dark);
    for (int i = 1; i <= 6; ++i) {
        // Each pass draws one line of the 6 pixel edge. At i = 1 the bottom line is row h - 6 from
        // x = 6, at i = 6 it is row h - 1 from x = 1; the right edge steps the same way, which
        // gives the slanted corners.
        p.drawLine(7 - i, h - 7 + i, w - 1, h - 7 + i);
        p.drawLine(w - 7 + i, 7 - i, w - 7 + i, h - 1);
    }
}

void frmAbout::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // Like a menu: clicking elsewhere closes it.
    if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) accept();
}

bool frmAbout::eventFilter(QObject* watched, QEvent* e) {
    if (watched == link_ && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        // The label's text is itself the address opened, so changing the text changes the target.
        // Returning true ends the handling of this release; other events go on to QDialog.
        modOpenURL::OpenURL(op_, link_->text().toStdString());
        return true;
    }
    return QDialog::eventFilter(watched, e);
}
