// The windows' remembered sizes and places: the fitting onto a screen as a
// table, a window's place kept across a close and made again, a place kept
// on a larger screen brought back onto this one, the main, editor and
// look-up windows joining, and the file lying in the configuration folder.
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QWidget>

#include <memory>

#include "controls/window_place.h"
#include "editor/ui/frmperm.h"
#include "fakes.h"
#include "gui/gui_test.h"
#include "lookup/ui/query_window.h"
#include "ui/main_window.h"

namespace {

// Checks that a window comes back with the size and place stored under its key in the file
// PlacesFile() names. Keep writes such a place by hand and Forget removes it, so a test can start
// from a known state without first closing a window. RememberPlace on a new widget must then apply
// the stored values before the widget is shown. FitOnScreen is tested alone with plain rectangles
// and again through RememberPlace, with a place that lies beyond the screen.
QSettings Places() { return QSettings(PlacesFile(), QSettings::NativeFormat); }

void Keep(const QString& key, QPoint pos, QSize size, bool maximised = false) {
    // QSettings cannot be copied; C++17 builds the returned object directly in s. Its destructor
    // at the end of Keep writes the values out.
    QSettings s = Places();
    // Clears the whole group first, so nothing an earlier window stored under this key mixes with
    // the new values.
    s.remove(key);
    s.setValue(key + "/pos", pos);
    s.setValue(key + "/size", size);
    s.setValue(key + "/frame", QSize(0, 0));
    s.setValue(key + "/maximised", maximised);
}

void Forget(const QString& key) { Places().remove(key); }

// The area panels leave free need not start at the origin, so the tests place windows relative to
// its top left corner.
QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

}  // namespace

class WindowPlaceTest : public QObject {
    Q_OBJECT
private slots:
    void fitOnScreen_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("inside stays") << QRect(10, 20, 300, 200) << QRect(10, 20, 300, 200);
        // Moved, not shrunk: 800 - 300 gives the left edge 500.
        QTest::newRow("off the right edge") << QRect(700, 20, 300, 200) << QRect(500, 20, 300, 200);
        QTest::newRow("below the bottom") << QRect(10, 590, 300, 200) << QRect(10, 400, 300, 200);
        QTest::newRow("left of and above the screen") << QRect(-50, -30, 300, 200) << QRect(0, 0, 300, 200);
        QTest::newRow("far away on a screen gone") << QRect(2500, 1500, 300, 200) << QRect(500, 400, 300, 200);
        // The size is cut to the screen's first, which leaves the origin as the only place.
        QTest::newRow("larger than the screen") << QRect(100, 100, 1200, 900) << QRect(0, 0, 800, 600);
        // The axes are fitted apart: the width shrinks to 800 and x goes to 0, while y and the
        // height stay.
        QTest::newRow("wider only") << QRect(100, 100, 1000, 200) << QRect(0, 100, 800, 200);
    }
    // Runs the same rows on two screens. On the second, a left edge of 700 becomes 1700 and must
    // come back to 1500, which fails if the fitting takes 0 for the screen's edge.
    void fitOnScreen() {
        QFETCH(QRect, frame);
        QFETCH(QRect, fitted);
        QCOMPARE(FitOnScreen(frame, QRect(0, 0, 800, 600)), fitted);
        // A screen that does not start at the origin (a second one, or a panel at the top).
        QCOMPARE(FitOnScreen(frame.translated(1000, 40), QRect(1000, 40, 800, 600)), fitted.translated(1000, 40));
    }

    void placesLieInTheTestsOwnConfigurationFolder() {
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QVERIFY(!config.isEmpty());
        QVERIFY2(PlacesFile().startsWith(config + "/orvanel/"), qPrintable(PlacesFile()));
        QVERIFY(!PlacesFile().contains("orvanel.ini"));
    }

    void aPlaceIsKeptAcrossACloseAndComesBack() {
        // A failing check returns from its slot before the closing Forget, so the key is cleared
        // here as well.
        Forget("probe");
        const QRect screen = Available();
        const QPoint pos = screen.topLeft() + QPoint(40, 30);
        {
            QWidget w;
            RememberPlace(&w, "probe");
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.resize(320, 210);
            w.move(pos);
            w.close();
        }
        QWidget again;
        // A size unlike the stored one, so the match below can only come from RememberPlace.
        again.resize(100, 100);
        RememberPlace(&again, "probe");
        QCOMPARE(again.size(), QSize(320, 210));
        QCOMPARE(again.pos(), pos);
        Forget("probe");
    }

    // The place stored beforehand must survive a window that was resized and destroyed without
    // being shown; otherwise 400 by 300 would replace 222 by 111.
    void aWindowNeverShownKeepsNothing() {
        Keep("probe", Available().topLeft() + QPoint(5, 6), QSize(222, 111));
        {
            QWidget w;
            RememberPlace(&w, "probe");
            w.resize(400, 300);  // as a window sizes itself before it shows
        }
        QWidget again;
        RememberPlace(&again, "probe");
        QCOMPARE(again.size(), QSize(222, 111));
        Forget("probe");
    }

    void aPlaceOnALargerScreenComesBackOntoThisOne() {
        const QRect screen = Available();
        // Kept on a screen twice this one's size, at its far corner.
        Keep("probe", screen.bottomRight() + QPoint(300, 200), screen.size() + QSize(400, 300));
        QWidget w;
        RememberPlace(&w, "probe");
        QVERIFY2(screen.contains(QRect(w.pos(), w.size())),
                 qPrintable(QString("%1,%2 %3x%4").arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height())));
        // Lying inside the screen at the screen's full size leaves one possible place, its top
        // left corner.
        QCOMPARE(w.size(), screen.size());
        Forget("probe");
    }

    void aMaximisedWindowComesBackMaximised() {
        Keep("probe", Available().topLeft(), QSize(300, 200), true);
        QWidget w;
        RememberPlace(&w, "probe");
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        Forget("probe");
    }

    void theMainEditorAndLookUpWindowsRememberTheirs() {
        TestServer t;
        const QPoint pos = Available().topLeft() + QPoint(12, 14);
        const QSize size(611, 433);
        // These are the keys the three windows use themselves. None of them is shown, so the size
        // and place must already be set by their constructors.
        for (const char* key : {"main", "editor", "lookup"}) Keep(key, pos, size);
        frmMain main(t.srv);
        frmPerm editor(t.srv);
        frmQuery lookup(t.srv, 53);
        for (QWidget* w : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&editor),
                           static_cast<QWidget*>(&lookup)}) {
            QCOMPARE(w->size(), size);
            QCOMPARE(w->pos(), pos);
        }
        for (const char* key : {"main", "editor", "lookup"}) Forget(key);
    }
};

ORVANEL_GUI_TEST(WindowPlaceTest);
#include "window_place_test.moc"
