/*
 * Tries up to 30 display numbers from `first` and sets DISPLAY only once the server's socket
 * exists, so that whoever reads the variable next can connect. The caller owns the returned
 * process, and destroying it ends the server.
 */
#include "virtual_display.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

std::unique_ptr<QProcess> startVirtualDisplay(int first)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return nullptr;
    for (int n = first; n < first + 30; ++n) {
        // Either file marks the number as taken: with a lock for 90, a search from 90 goes on to
        // 91.
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
            || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        auto process = std::make_unique<QProcess>();
        process->start(xvfb,
                       {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!process->waitForStarted(5000))
            continue;
        if (QTest::qWaitFor([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); }, 5000)) {
            qputenv("DISPLAY", QStringLiteral(":%1").arg(n).toLatin1());
            return process;
        }
        // Ended and waited for, so that no half-started server is left behind when the next number
        // is tried.
        process->kill();
        process->waitForFinished(2000);
    }
    return nullptr;
}
