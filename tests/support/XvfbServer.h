#pragma once

// An X server of the test's own, on a display number the server picks itself,
// for starting a program as a user starts it on a desktop.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class XvfbServer {
public:
    explicit XvfbServer(const QString& screen = QStringLiteral("1280x1024x24"))
    {
        // The server writes its display number to the descriptor named, here
        // its standard output, once it accepts connections.
        QStringList arguments {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")};
        // In a namespace with X sockets of its own, no lock file in the machine's /tmp.
        if (qgetenv("PELLOMIR_ISOLATED") == "yes")
            arguments << QStringLiteral("-nolock");
        Server.start(QStringLiteral("Xvfb"), arguments);
        QByteArray number;
        while (Server.waitForReadyRead(30000)) {
            number += Server.readAllStandardOutput();
            if (number.endsWith('\n'))
                break;
        }
        if (number.endsWith('\n'))
            Name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    }
    ~XvfbServer()
    {
        Server.terminate();
        Server.waitForFinished(10000);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const QString& Display() const { return Name; }

private:
    QProcess Server;
    QString Name;
};
