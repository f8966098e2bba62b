// Starts the built program, and the installed one, as a person would: on the
// simulated boards, with nothing but the program's own files.
#include "tests/support/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(PELLOMIR_PROGRAM);

// How long a start may take before it counts as hung: a sanitized program on
// a loaded machine takes tens of seconds to show, an idle one well under one.
constexpr int kStartMs = 120000;

QProcessEnvironment ProgramEnvironment(const QString& trace)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TARVIX_SIM_TRACE"), trace);
    environment.remove(QStringLiteral("TARVIX_SIM_CONFIG"));
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    return environment;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return "failed: " + process.readAll();
    return process.readAll();
}

} // namespace

class ProgramStartTest : public QObject {
    Q_OBJECT

private slots:
    void startsOnTheSimulatedBoards();
    void refusesToStartWithoutTheLibrary();
    void saysSoWithoutADisplay();
    void saysSoWhenTheDisplayDoesNotAnswer();
    void takesNoCommandLine();
    void showsItsWindowWithStandardErrorClosed();
    void installedProgramRuns();

private:
    // Starts the program in a fresh folder and sees it list the boards and
    // keep running, then ends it.
    void SeeItStart(const QString& program, const QStringList& arguments = {});
};

void ProgramStartTest::SeeItStart(const QString& program, const QStringList& arguments)
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString trace = folder.filePath(QStringLiteral("trace.txt"));

    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.setProcessEnvironment(ProgramEnvironment(trace));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

    // Discovery asks for the boards and their names before the window shows.
    QTRY_VERIFY_WITH_TIMEOUT(
        ReadAll(trace).contains(" BRD_GetNameA dev=0000000000000000 cap=260 ") || process.state() != QProcess::Running,
        kStartMs);
    QVERIFY2(process.state() == QProcess::Running, process.readAll().constData());
    QVERIFY(ReadAll(trace).contains(" BRD_GetNameA dev=0000000000000000 cap=260 "));
    QVERIFY(ReadAll(trace).contains(" BRD_GetHighestBoardIndex "));
    QVERIFY2(!process.waitForFinished(2000), process.readAll().constData());
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(!ReadAll(trace).contains("ADC_GetImmediateScanV"));

    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("Log.csv"))));
}

void ProgramStartTest::startsOnTheSimulatedBoards()
{
    SeeItStart(kProgram);
}

void ProgramStartTest::refusesToStartWithoutTheLibrary()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // There is no library where the program's run path points. One in the
    // folder it is started from is no library of the program's.
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("bin")));
    const QString copy = folder.filePath(QStringLiteral("bin/pellomir"));
    QVERIFY(QFile::copy(kProgram, copy));
    QVERIFY(QFile::copy(QStringLiteral(TARVIX_LIBRARY), folder.filePath(QStringLiteral("libTARVIX.so"))));
    const QString trace = folder.filePath(QStringLiteral("trace.txt"));

    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.setProcessEnvironment(ProgramEnvironment(trace));
    process.start(copy, {});
    QVERIFY(process.waitForFinished(kStartMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(errors.contains("libTARVIX.so"), errors.constData());
    QVERIFY(!QFile::exists(trace));
}

void ProgramStartTest::saysSoWithoutADisplay()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcessEnvironment environment = ProgramEnvironment(folder.filePath(QStringLiteral("trace.txt")));
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));

    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.setProcessEnvironment(environment);
    process.start(kProgram, {});
    QVERIFY(process.waitForFinished(kStartMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(errors.startsWith("pellomir: no display to show the window on"), errors.constData());
}

void ProgramStartTest::saysSoWhenTheDisplayDoesNotAnswer()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcessEnvironment environment = ProgramEnvironment(folder.filePath(QStringLiteral("trace.txt")));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":55"));

    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.setProcessEnvironment(environment);
    process.start(kProgram, {});
    QVERIFY(process.waitForFinished(kStartMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(errors, QByteArray("pellomir: cannot show the window: the display \":55\" does not answer.\n"));
}

// The toolkit's own options would act if it saw them: a platform that does
// not exist would end the start. The program sees no command line.
void ProgramStartTest::takesNoCommandLine()
{
    SeeItStart(kProgram,
        {QStringLiteral("-platform"), QStringLiteral("no-such-platform"), QStringLiteral("-reverse"),
            QStringLiteral("-style"), QStringLiteral("no-such-style")});
}

// With descriptor 2 closed the X connection would take it, and the stand-in
// library's complaint about its configuration, printed while the window
// discovers the boards, would be written into it.
void ProgramStartTest::showsItsWindowWithStandardErrorClosed()
{
    const XvfbServer server;
    QVERIFY(!server.Display().isEmpty());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcessEnvironment environment = ProgramEnvironment(folder.filePath(QStringLiteral("trace.txt")));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), server.Display());
    environment.insert(QStringLiteral("TARVIX_SIM_CONFIG"), folder.filePath(QStringLiteral("missing.conf")));

    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::close(STDERR_FILENO); });
    process.start(kProgram, {});
    QVERIFY(process.waitForStarted());
    const auto shown = [&] {
        QProcess search;
        QProcessEnvironment searchEnvironment = QProcessEnvironment::systemEnvironment();
        searchEnvironment.insert(QStringLiteral("DISPLAY"), server.Display());
        search.setProcessEnvironment(searchEnvironment);
        search.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(process.processId())});
        return search.waitForFinished(10000) && search.exitCode() == 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(process.state() != QProcess::Running || shown(), kStartMs);
    QVERIFY2(process.state() == QProcess::Running,
        qPrintable(QStringLiteral("the program ended with status %1").arg(process.exitCode())));
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
}

void ProgramStartTest::installedProgramRuns()
{
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const QByteArray installed = Run(QStringLiteral(CMAKE_COMMAND),
        {QStringLiteral("--install"), QStringLiteral(PELLOMIR_BINARY_DIR), QStringLiteral("--prefix"), prefix.path()});
    QVERIFY2(!installed.startsWith("failed"), installed.constData());

    const QString program = prefix.filePath(QStringLiteral("bin/pellomir"));
    QVERIFY(QFileInfo(program).isExecutable());
    QVERIFY(QFile::exists(prefix.filePath(QStringLiteral("lib/libTARVIX.so"))));

    const QByteArray entry
        = ReadAll(prefix.filePath(QStringLiteral("share/applications/org.pellomir.Pellomir.desktop")));
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QVERIFY2(entry.contains("\nExec=\"" + program.toUtf8() + "\"\n"), entry.constData());

    // The library is found next to the program, wherever the prefix is.
    const QByteArray dynamic = Run(QStringLiteral("readelf"), {QStringLiteral("-d"), program});
    QVERIFY2(dynamic.contains("(NEEDED)") && dynamic.contains("[libTARVIX.so]"), dynamic.constData());
    QVERIFY2(dynamic.contains("(RUNPATH)            Library runpath: [$ORIGIN/../lib]"), dynamic.constData());

    SeeItStart(program);
}

QTEST_GUILESS_MAIN(ProgramStartTest)
#include "ProgramStartTest.moc"
