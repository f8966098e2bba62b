#include "ErrorReporter.h"

#include <QMessageBox>
#include <QWidget>
#include <QtTest>

using namespace pellomir;

class ErrorReporterTest : public QObject {
    Q_OBJECT

private slots:
    void applicationTitle_data();
    void applicationTitle();
    void fullStop_data();
    void fullStop();
    void closedBoxStaysClosedForARepeatedFailure();
    void boxLeavesTheKeyboardToTheWindow();
};

void ErrorReporterTest::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("lower case") << "/usr/bin/pellomir"
                                << "pellomir";
    QTest::newRow("upper case with extension") << "/opt/x/PELLOMIR.EXE"
                                               << "Pellomir";
    QTest::newRow("cut at the first full stop") << "my.program.bin"
                                                << "my";
    QTest::newRow("digits and dashes kept") << "./Log-Viewer2"
                                            << "Log-viewer2";
    QTest::newRow("full stop in the folder only")
        << QString::fromUtf8("/a.b/\u00C4RGER") << QString::fromUtf8("\u00C4rger");
    QTest::newRow("hidden file: empty") << "/x/.hidden"
                                        << "";
}

void ErrorReporterTest::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(path), title);
}

void ErrorReporterTest::fullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Stream write error"
                            << "Stream write error.";
    QTest::newRow("full stop kept") << "Ends."
                                    << "Ends.";
    QTest::newRow("below the full stop: !") << "Ends!"
                                            << "Ends!";
    QTest::newRow("below the full stop: quote") << "Quoted \"x\""
                                                << "Quoted \"x\"";
    QTest::newRow("below the full stop: parenthesis") << "(x)"
                                                      << "(x)";
    QTest::newRow("above the full stop: slash") << "a/"
                                                << "a/.";
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("Fehler \u00FC") << QString::fromUtf8("Fehler \u00FC.");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("file error") << "Cannot create file \"/x/Log.csv\". Permission denied"
                                << "Cannot create file \"/x/Log.csv\". Permission denied.";
}

void ErrorReporterTest::fullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(WithFullStop(message), shown);
}

// A failing disk refuses every row: once the user has closed the box, the
// same refusal does not bring it back until a row was written or a run began.
// What the user does gets its answer every time.
void ErrorReporterTest::closedBoxStaysClosedForARepeatedFailure()
{
    QWidget window;
    window.show();
    ErrorReporter reporter(&window, QStringLiteral("Pellomir"));
    const auto tick = ErrorReporter::Origin::Tick;

    reporter.Report(QStringLiteral("Stream write error"), tick);
    QVERIFY(reporter.Box());
    QTest::keyClick(reporter.Box(), Qt::Key_Escape);
    QTRY_VERIFY(!reporter.Box());

    reporter.Report(QStringLiteral("Stream write error"), tick);
    QVERIFY(!reporter.Box());

    // Another failure, or the user's own action, shows again.
    reporter.Report(QStringLiteral("Cannot open file \"Log.csv\". Gone"), tick);
    QVERIFY(reporter.Box());
    QTest::keyClick(reporter.Box(), Qt::Key_Return);
    QTRY_VERIFY(!reporter.Box());
    reporter.Report(QStringLiteral("Stream write error"), ErrorReporter::Origin::UserAction);
    QVERIFY(reporter.Box());
    QTest::keyClick(reporter.Box(), Qt::Key_Escape);
    QTRY_VERIFY(!reporter.Box());
    reporter.Report(QStringLiteral("Cannot open file \"Log.csv\". Gone"), tick);
    QVERIFY(!reporter.Box());

    // After a success the same failure is news again.
    reporter.Succeeded();
    reporter.Report(QStringLiteral("Stream write error"), tick);
    QVERIFY(reporter.Box());
    QCOMPARE(reporter.Box()->text(), QStringLiteral("Stream write error."));
}

void ErrorReporterTest::boxLeavesTheKeyboardToTheWindow()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ErrorReporter reporter(&window, QStringLiteral("Pellomir"));
    reporter.Report(QStringLiteral("Stream write error"), ErrorReporter::Origin::Tick);
    QVERIFY(reporter.Box());
    QVERIFY(reporter.Box()->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(!reporter.Box()->isModal());
    QCOMPARE(QApplication::activeWindow(), &window);
}

QTEST_MAIN(ErrorReporterTest)
#include "ErrorReporterTest.moc"
