// The loading meter: it draws at once, once per new value, and only grows.
#include <QPointer>
#include <QTest>

#include "gui/editor_gui.h"
#include "gui/gui_test.h"
#include "ui/meter.h"

// Drives the loading meter through Percent and through ShowMeter, and checks how often it draws,
// how much is filled and which value it remembers. The table test feeds each row's calls to a
// fresh meter; another grabs the bar's picture before events can run. The last test keeps one
// guarded pointer as the loader's slot: the first call makes the window, the next reuses it, and
// -1 closes it and empties the slot.
class MeterTest : public QObject {
    Q_OBJECT
private slots:
    void percentSteps_data();
    void percentSteps();
    void drawsWithoutTheEventLoop();
    void textsFitAndPicture();
    void shownAndClosedByTheLoader();
};

void MeterTest::percentSteps_data() {
    QTest::addColumn<QList<int>>("calls");
    QTest::addColumn<int>("draws");
    QTest::addColumn<int>("filled");  // of 257 pixels
    QTest::newRow("nothing yet") << QList<int>{} << 0 << 0;
    QTest::newRow("zero is where it starts") << QList<int>{0} << 0 << 0;
    QTest::newRow("half") << QList<int>{50} << 1 << 128;
    QTest::newRow("the same twice draws once") << QList<int>{30, 30} << 1 << 77;
    // 257 * 80 / 100 gives 205, fraction dropped. The later 20 is a new value, so it draws again
    // and becomes LastPercent, but the fill stays.
    QTest::newRow("smaller after larger keeps the length") << QList<int>{80, 20} << 2 << 205;
    QTest::newRow("all") << QList<int>{10, 20, 100} << 3 << 257;
}

void MeterTest::percentSteps() {
    QFETCH(QList<int>, calls);
    QFETCH(int, draws);
    QFETCH(int, filled);
    frmMeter m;
    m.show();
    for (int p : calls) m.Percent(p);
    QCOMPARE(m.Draws(), draws);
    QCOMPARE(m.FilledWidth(), filled);
    QCOMPARE(m.LastPercent(), calls.isEmpty() ? 0 : calls.back());
}

void MeterTest::drawsWithoutTheEventLoop() {
    frmMeter m;
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    QVERIFY(m.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(m.windowTitle(), "Orvanel - Loading DNS Records:");
    m.Percent(40);
    // Read back what was drawn, without running events in between.
    const QImage img = m.Bar()->grab().toImage();
    // 40 percent fills about 102 of the 257 pixels, so x = 50 is inside the fill and x = 200
    // beyond it.
    QCOMPARE(img.pixelColor(50, 8), QColor(0, 0, 128));
    QVERIFY(img.pixelColor(200, 8) != QColor(0, 0, 128));
}

void MeterTest::textsFitAndPicture() {
    frmMeter m;
    m.show();
    m.Percent(62);
    editorgui::CheckTextsFit(&m);
    editorgui::Shot(&m, "window-frmMeter");
}

void MeterTest::shownAndClosedByTheLoader() {
    QWidget owner;
    QPointer<frmMeter> slot;
    ShowMeter(slot, &owner, 10);
    QPointer<frmMeter> m = slot;
    QVERIFY(m);
    QVERIFY(m->isVisible());
    ShowMeter(slot, &owner, 60);
    QCOMPARE(slot.data(), m.data());  // the same window goes on
    QCOMPARE(m->LastPercent(), 60);
    QCOMPARE(m->Draws(), 2);
    ShowMeter(slot, &owner, -1);
    QVERIFY(!slot);
    QVERIFY(!m || !m->isVisible());
    ShowMeter(slot, &owner, -1);  // none up: nothing happens
    // The slot empties at once, but the closed window may live on hidden; this wait runs events
    // until it is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(m.isNull(), 10000);
    ShowMeter(slot, &owner, 5);  // the next file gets a new one
    QVERIFY(slot);
    QCOMPARE(slot->LastPercent(), 5);
    ShowMeter(slot, &owner, -1);
}

ORVANEL_GUI_TEST(MeterTest);
#include "meter_test.moc"
