// The About window as splash and as About window: its closing timer, its
// texts and the web link.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "fakes.h"
#include "gui/editor_gui.h"
#include "gui/gui_test.h"
#include "server/links.h"
#include "ui/about.h"

// Drives the frmAbout dialog in both of its modes and checks what a user would see and click. Each
// test builds its own window on a FakeOperator, which records the URLs it is asked to open, so no
// browser starts. Child controls are found by their object names, which makes those names part of
// what the tests fix. A function ending in _data fills the rows that Qt Test then feeds, one at a
// time, to the test of the same name. The splash test goes through ShowSplash and CloseSplash,
// which share the window through a QPointer.
class AboutTest : public QObject {
    Q_OBJECT
private slots:
    void timerRunsOnlyAsSplash_data();
    void timerRunsOnlyAsSplash();
    void okCloses();
    void textsFitAndPicture();
    void textsInPlace_data();
    void textsInPlace();
    void paintsTheGradientAndBevel();
    void webLinkOpensTheSite();
    void splashScreen();
};

// The value is both the mode to open and the expected state of the timer: running for the splash,
// idle for the About window.
void AboutTest::timerRunsOnlyAsSplash_data() {
    QTest::addColumn<bool>("splash");
    QTest::newRow("splash") << true;
    QTest::newRow("about") << false;
}

void AboutTest::timerRunsOnlyAsSplash() {
    QFETCH(bool, splash);
    FakeOperator op;
    frmAbout w(op, splash ? frmAbout::Mode::Splash : frmAbout::Mode::About);
    w.show();
    const QTimer& t = w.ClosingTimer();
    QCOMPARE(t.interval(), 3000);
    QVERIFY(t.isSingleShot());
    QCOMPARE(t.isActive(), splash);
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w.windowTitle(), "About Orvanel");
    QCOMPARE(w.size(), QSize(384, 286));
    // The timer's firing closes the window (fired here by hand: no test waits
    // for three seconds).
    QSignalSpy closed(&w, &QDialog::finished);
    // Fires the signal by name through the meta-object. The direct connection runs the slots
    // before the call returns, so the next lines can check the result at once. The cast is needed
    // because ClosingTimer() hands out a const reference. The About row passes here too, so the
    // timer must be connected even where it is not started.
    QVERIFY(QMetaObject::invokeMethod(const_cast<QTimer*>(&t), "timeout", Qt::DirectConnection));
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w.isVisible());
}

void AboutTest::okCloses() {
    FakeOperator op;
    frmAbout w(op, frmAbout::Mode::About);
    w.show();
    auto* ok = w.findChild<QPushButton*>("cmdOK");
    QVERIFY(ok);
    QCOMPARE(ok->text(), "O K");
    QCOMPARE(ok->geometry(), QRect(288, 240, 73, 25));
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

void AboutTest::textsFitAndPicture() {
    FakeOperator op;
    frmAbout w(op, frmAbout::Mode::About);
    w.show();
    editorgui::CheckTextsFit(&w);
    editorgui::Shot(&w, "window-frmAbout");
}

void AboutTest::textsInPlace_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("y");
    QTest::addColumn<double>("points");
    QTest::newRow("product") << "lblProduct" << "Orvanel" << 24 << 24.0;
    QTest::newRow("notice") << "lblNotice" << QString(ORVANEL_NOTICE) << 56 << 8.25;
    QTest::newRow("version") << "lblVersion" << QString::fromStdString(modOpenURL::VersionText(ORVANEL_VERSION)) << 80
                             << 12.0;
    // The two texts are joined as adjacent string literals, so ORVANEL_SUPPORT_ADDRESS has to stay
    // a literal.
    QTest::newRow("comments") << "lblComments" << "Please send comments to: " ORVANEL_SUPPORT_ADDRESS << 144 << 9.75;
    QTest::newRow("visit") << "lblVisit" << "For the latest version visit:" << 176 << 9.75;
    QTest::newRow("link") << "lblWebSite" << QString(ORVANEL_WEB_SITE) << 192 << 9.75;
}

void AboutTest::textsInPlace() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, y);
    QFETCH(double, points);
    FakeOperator op;
    frmAbout w(op, frmAbout::Mode::About);
    w.show();
    auto* l = w.findChild<QLabel*>(name);
    QVERIFY(l);
    QCOMPARE(l->text(), text);
    QCOMPARE(l->y(), y);
    QCOMPARE(l->font().family(), "Arial");
    // Sizes such as 8.25 and 9.75 are fractional, so the floating-point size is read; pointSize()
    // would give a whole number.
    QCOMPARE(l->font().pointSizeF(), points);
    QVERIFY(l->font().italic());
    // Whole inside the window and not cut.
    QVERIFY(w.rect().contains(l->geometry()));
    QVERIFY(l->width() >= l->fontMetrics().horizontalAdvance(text));
}

void AboutTest::paintsTheGradientAndBevel() {
    FakeOperator op;
    frmAbout w(op, frmAbout::Mode::About);
    w.show();
    const QImage img = w.grab().toImage();
    // Away from the texts: the gradient's blue grows down the window.
    QCOMPARE(img.pixelColor(20, 100), QColor(0, 0, 100 * 256 / 286));
    // Blue is y * 256 / 286 in whole numbers, 286 being the window's height: 100 gives 89 and 200
    // gives 179.
    QCOMPARE(img.pixelColor(20, 200), QColor(0, 0, 200 * 256 / 286));
    QCOMPARE(img.pixelColor(100, 2), QColor(128, 128, 255));   // top band
    QCOMPARE(img.pixelColor(2, 150), QColor(128, 128, 255));   // left band
    // In a window of 384 by 286, y 283 and x 381 lie as far from the bottom and right edges as 2
    // does from the top and left.
    QCOMPARE(img.pixelColor(100, 283), QColor(0, 0, 96));      // bottom band
    QCOMPARE(img.pixelColor(381, 150), QColor(0, 0, 96));      // right band
}

void AboutTest::webLinkOpensTheSite() {
    FakeOperator op;
    frmAbout w(op, frmAbout::Mode::About);
    w.show();
    QCOMPARE(w.WebLink()->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(w.WebLink()->font().underline());
    QTest::mouseClick(w.WebLink(), Qt::LeftButton);
    // Comparing the whole list also shows that one click opens the address once.
    QCOMPARE(op.urls, std::vector<std::string>{ORVANEL_WEB_SITE});
}

void AboutTest::splashScreen() {
    FakeOperator op;
    QWidget owner;
    QPointer<frmAbout> slot;
    QPointer<frmAbout> s = ShowSplash(slot, op, &owner);
    QVERIFY(s);
    QCOMPARE(slot.data(), s.data());
    QVERIFY(s->isVisible());
    QVERIFY(s->ClosingTimer().isActive());
    CloseSplash(slot);
    // After closing, the window may be hidden or already destroyed. The QPointer is tested first,
    // as it turns null when the window is deleted.
    QVERIFY(!s || !s->isVisible());
    QVERIFY(!slot || !slot->isVisible());
    CloseSplash(slot);  // none up: nothing happens
    // Closed, it goes away by itself.
    QTRY_VERIFY_WITH_TIMEOUT(s.isNull(), 10000);
    // slot is a QPointer to the same window, so it is null as soon as the window is gone.
    QVERIFY(!slot);
}

ORVANEL_GUI_TEST(AboutTest);
#include "about_test.moc"
