// The live plot started as a user starts it: with no display, with one that
// does not answer, with a wrong command line, and with standard error closed.
#include "tests/support/XvfbServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(PELLOMIR_VIEW);

// Builds the environment of a user with no display: the system's own, with the toolkit's platform
// choice and both display variables removed, so the program must find out by itself that there is
// nothing to show the plot on.
QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// One run's result; Status stays -1 when the program did not end normally in time, so any
// comparison with 0, 1 or 2 then fails.
struct Outcome {
    int Status = -1;
    QByteArray Output;
    QByteArray Errors;
};

// Runs the program to its end, then reads both streams at once; they are read only after it
// finished, when QProcess holds all it wrote.
Outcome RunToEnd(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(kProgram, arguments);
    Outcome outcome;
    // Long enough for a start on a machine busy many times over; a program
    // that hangs fails here rather than at the test's limit.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        // Killing and then waiting reaps the child before the QProcess is destroyed on return.
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    // The exit code counts only after a normal exit, which the check above has made sure of.
    outcome.Status = process.exitCode();
    outcome.Output = process.readAllStandardOutput();
    outcome.Errors = process.readAllStandardError();
    return outcome;
}

// Asks xdotool, on the given display, for visible windows owned by the process; xdotool exits 0
// only when it found one. Each try is bounded to ten seconds, and the caller retries.
bool WindowShown(qint64 pid, const QString& display)
{
    QProcess search;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    search.setProcessEnvironment(environment);
    search.start(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    return search.waitForFinished(10000) && search.exitCode() == 0;
}

} // namespace

// Each slot starts the viewer as a separate process and judges it only by its exit status, its
// standard output and error, or a window appearing on a private X server.
class ViewerProgramTest : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void saysSoWithoutADisplay();
    void saysSoWhenTheDisplayDoesNotAnswer();
    void wrongCommandLinesExitWithStatusTwo_data();
    void wrongCommandLinesExitWithStatusTwo();
    void showsItsWindowWithStandardErrorClosed();
};

// Each row pairs a command line with the start of the expected standard output; the last puts -V
// after a file name, so the version is given wherever the option stands.
void ViewerProgramTest::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("begins");
    QTest::newRow("help") << QStringList {QStringLiteral("--help")} << QByteArray("Usage: ");
    QTest::newRow("short help") << QStringList {QStringLiteral("-h")} << QByteArray("Usage: ");
    QTest::newRow("version") << QStringList {QStringLiteral("--version")} << QByteArray("pellomir-view 1.0.0.0\n");
    QTest::newRow("after a file") << QStringList {QStringLiteral("a.csv"), QStringLiteral("-V")}
                                  << QByteArray("pellomir-view 1.0.0.0\n");
}

void ViewerProgramTest::helpAndVersionNeedNoDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, begins);
    const Outcome outcome = RunToEnd(arguments, WithoutDisplay());
    // Status 0, the expected text first, and nothing on standard error, all with no display in the
    // environment.
    QCOMPARE(outcome.Status, 0);
    QVERIFY2(outcome.Output.startsWith(begins), outcome.Output.constData());
    QCOMPARE(outcome.Errors, QByteArray());
}

void ViewerProgramTest::saysSoWithoutADisplay()
{
    // A good line, the toolkit's options in it, is still one without a display.
    for (const QStringList& arguments : {QStringList {},
             QStringList {QStringLiteral("-s90"), QStringLiteral("-style"), QStringLiteral("fusion"),
                 QStringLiteral("a.csv")}}) {
        const Outcome outcome = RunToEnd(arguments, WithoutDisplay());
        // Status 1 for a missing display, where a wrong command line gives 2.
        QCOMPARE(outcome.Status, 1);
        QCOMPARE(outcome.Errors,
            QByteArray(
                "pellomir-view: no display to show the plot on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"));
    }
}

void ViewerProgramTest::saysSoWhenTheDisplayDoesNotAnswer()
{
    // A display number no server of this machine listens on.
    int number = 155;
    // Starts at 155 and skips each number whose X socket exists: if X155 exists, :156 is tried
    // next, and so on; the first free number names a display nobody answers on.
    while (::access(qPrintable(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)), F_OK) == 0)
        ++number;
    QProcessEnvironment environment = WithoutDisplay();
    const QString display = QStringLiteral(":%1").arg(number);
    environment.insert(QStringLiteral("DISPLAY"), display);
    // An empty command line, so the program gets as far as connecting to the display.
    const Outcome outcome = RunToEnd({}, environment);
    QCOMPARE(outcome.Status, 1);
    QCOMPARE(outcome.Errors,
        QStringLiteral("pellomir-view: cannot show the plot: the display \"%1\" does not answer.\n")
            .arg(display)
            .toUtf8());
}

// Each row holds only the message after the "pellomir-view: " prefix; the test adds that prefix
// and the help hint itself.
void ViewerProgramTest::wrongCommandLinesExitWithStatusTwo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("two files of no split run")
        << QStringList {QStringLiteral("a.csv"), QStringLiteral("b.csv")}
        << QByteArray("a.csv: not a part of a split run (its name has no start such as -20261217T044500Z before the "
                      "extension)");
    QTest::newRow("unknown option") << QStringList {QStringLiteral("--bogus")}
                                    << QByteArray("option '--bogus' is not known");
    // The value joined to the short option must still be read as the span, and 0 lies below its 1
    // s least.
    QTest::newRow("span joined") << QStringList {QStringLiteral("-s0")}
                                 << QByteArray(
                                        "--span: '0' is no span; give a number with a unit (ms, s, m or min, "
                                        "h, d; a bare number counts seconds), from 1 s to 7 d, in whole seconds");
    QTest::newRow("axis") << QStringList {QStringLiteral("a.csv"), QStringLiteral("-x"), QStringLiteral("time")}
                          << QByteArray("--x-axis: 'time' is none of row, elapsed, clock");
    QTest::newRow("channels") << QStringList {QStringLiteral("--channels=3-16")}
                              << QByteArray("--channels: '3-16' is no list of channels 0 to 15 (0,3-5,ChA)");
    QTest::newRow("span and whole run") << QStringList {QStringLiteral("-s"), QStringLiteral("5m"),
        QStringLiteral("-w")} << QByteArray("give --span or --whole-run, not both");
    // A toolkit option missing its value is told like any other option's.
    QTest::newRow("a toolkit option without its value")
        << QStringList {QStringLiteral("-platform")} << QByteArray("option '-platform' needs a value");
}

// Told before the display is looked for, so a screen's start script fails
// the same way with or without one.
void ViewerProgramTest::wrongCommandLinesExitWithStatusTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, error);
    const Outcome outcome = RunToEnd(arguments, WithoutDisplay());
    // Status 2, with standard output left empty.
    QCOMPARE(outcome.Status, 2);
    QCOMPARE(outcome.Errors, "pellomir-view: " + error + "\nTry 'pellomir-view --help' for more information.\n");
    QCOMPARE(outcome.Output, QByteArray());
}

// With descriptor 2 closed the X connection would take it, and the toolkit's
// warning about the unknown style would be written into it.
void ViewerProgramTest::showsItsWindowWithStandardErrorClosed()
{
    // The private X server lives for the whole slot; an empty display name means it did not start,
    // and the test stops there.
    const XvfbServer server;
    QVERIFY(!server.Display().isEmpty());
    // A fresh working folder, so the run starts where no other file lies.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcessEnvironment environment = WithoutDisplay();
    environment.insert(QStringLiteral("DISPLAY"), server.Display());

    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.setProcessEnvironment(environment);
    // Standard output goes to the null device, while the modifier closes standard error in the
    // child before the program starts.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::close(STDERR_FILENO); });
    // The unknown style makes the toolkit warn, so something is written to descriptor 2 while a
    // window is opened.
    process.start(kProgram, {QStringLiteral("-style"), QStringLiteral("no-such-style")});
    QVERIFY(process.waitForStarted());
    // Polls for up to two minutes until a visible window of this process shows on the private
    // display.
    QTRY_VERIFY_WITH_TIMEOUT(WindowShown(process.processId(), server.Display()), 120000);
    // Sends SIGTERM; the wait then checks that the program ends on it.
    process.terminate();
    QVERIFY(process.waitForFinished(120000));
}

// A main without a GUI: the test itself needs no display, only the program it starts does.
QTEST_GUILESS_MAIN(ViewerProgramTest)
#include "ViewerProgramTest.moc"
