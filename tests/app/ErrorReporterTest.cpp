#include "app/qt/ErrorReporter.h"

#include <QMessageBox>
#include <QWidget>
#include <QtTest>

using namespace pellomir;

class ErrorReporterTest : public QObject {
    Q_OBJECT

private slots:
    void applicationTitle_data();
    void applicationTitle();
    void closedBoxStaysClosedForARepeatedFailure();
    void boxWhoseFailureIsOverCloses();
    void boxLeavesTheKeyboardToTheWindow();
    void boxGivesTheKeyboardBackWhenItGoes();
};

// The rule itself is the shared one (ErrorBoxTest); here the Qt face's folder
// and case mapping.
void ErrorReporterTest::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("upper case with extension") << "/opt/x/PELLOMIR.EXE"
                                               << "Pellomir";
    QTest::newRow("full stop in the folder only, letters beyond ASCII")
        << QString::fromUtf8("/a.b/\u00C4RGER\u00C6") << QString::fromUtf8("\u00C4rger\u00E6");
    QTest::newRow("hidden file: empty") << "/x/.hidden"
                                        << "";
}

void ErrorReporterTest::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(path), title);
}

namespace {

// The Qt box under the shared reporting, as the window binds them.
struct ReportedBox {
    explicit ReportedBox(QWidget* window)
        : Box(window, QStringLiteral("Pellomir"), [this] { Reports.Closed(); })
    {
    }
    ErrorReporter Box;
    ErrorReports Reports {Box};
};

} // namespace

// A failing disk refuses every row: once the user has closed the box, the
// same refusal does not bring it back until a row was written or a run began.
// What the user does gets its answer every time.
void ErrorReporterTest::closedBoxStaysClosedForARepeatedFailure()
{
    QWidget window;
    window.show();
    ReportedBox reported(&window);
    ErrorReporter& reporter = reported.Box;
    ErrorReports& reports = reported.Reports;
    const auto tick = ErrorOrigin::Tick;

    reports.Report("Stream write error", tick);
    QVERIFY(reporter.Box());
    QTest::keyClick(reporter.Box(), Qt::Key_Escape);
    QTRY_VERIFY(!reporter.Box());

    reports.Report("Stream write error", tick);
    QVERIFY(!reporter.Box());

    // Another failure, or the user's own action, shows again.
    reports.Report("Cannot open file \"Log.csv\". Gone", tick);
    QVERIFY(reporter.Box());
    QTest::keyClick(reporter.Box(), Qt::Key_Return);
    QTRY_VERIFY(!reporter.Box());
    reports.Report("Stream write error", ErrorOrigin::UserAction);
    QVERIFY(reporter.Box());
    QTest::keyClick(reporter.Box(), Qt::Key_Escape);
    QTRY_VERIFY(!reporter.Box());
    reports.Report("Cannot open file \"Log.csv\". Gone", tick);
    QVERIFY(!reporter.Box());

    // After a success the same failure is news again.
    reports.RowWritten();
    reports.Report("Stream write error", tick);
    QVERIFY(reporter.Box());
    QCOMPARE(reporter.Box()->text(), QStringLiteral("Stream write error."));
}

// Closed by the program, not dismissed by the user: the same failure shows
// again when it comes back.
void ErrorReporterTest::boxWhoseFailureIsOverCloses()
{
    QWidget window;
    window.show();
    ReportedBox reported(&window);
    reported.Reports.Report("Stream write error", ErrorOrigin::Tick);
    QVERIFY(reported.Box.Box());
    reported.Reports.RowWritten();
    QVERIFY(!reported.Box.Box());
    reported.Reports.Report("Stream write error", ErrorOrigin::Tick);
    QVERIFY(reported.Box.Box());
    QCOMPARE(reported.Box.Box()->text(), QStringLiteral("Stream write error."));
    reported.Reports.RunStarted();
    QVERIFY(!reported.Box.Box());
}

void ErrorReporterTest::boxLeavesTheKeyboardToTheWindow()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ReportedBox reported(&window);
    reported.Reports.Report("Stream write error", ErrorOrigin::Tick);
    QVERIFY(reported.Box.Box());
    QVERIFY(reported.Box.Box()->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(!reported.Box.Box()->isModal());
    QCOMPARE(QApplication::activeWindow(), &window);
}

// Clicked into, the box has the keyboard until it goes, whether the user
// closes it or its failure ends; then the window has it again.
void ErrorReporterTest::boxGivesTheKeyboardBackWhenItGoes()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ReportedBox reported(&window);
    for (const bool byUser : {true, false}) {
        reported.Reports.Report("Stream write error", ErrorOrigin::Tick);
        QMessageBox* box = reported.Box.Box();
        QVERIFY(box);
        box->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), box);
        if (byUser)
            QTest::keyClick(box, Qt::Key_Return);
        else
            reported.Reports.RowWritten();
        QTRY_VERIFY(!reported.Box.Box());
        QTRY_COMPARE(QApplication::activeWindow(), &window);
        reported.Reports.RowWritten();
    }
}

QTEST_MAIN(ErrorReporterTest)
#include "ErrorReporterTest.moc"
