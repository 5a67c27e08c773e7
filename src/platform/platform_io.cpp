/*
 * Obtains a hardware id by running a program and parsing its output, or by reading a small file.
 * Both ways trim the value and answer none instead of a blank one.
 */
#include "platform/platform_io.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QCoroProcess>

namespace PlatformIo {

std::optional<QString> parseIoregPlatformUuid(const QString &output)
{
    static const QRegularExpression pattern(QStringLiteral("\"IOPlatformUUID\"\\s*=\\s*\"([^\"]+)\""));
    const QRegularExpressionMatch match = pattern.match(output);
    if (!match.hasMatch())
        return std::nullopt;
    const QString value = match.captured(1).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// program is taken by value so that the coroutine owns it across its waits. The start and the run
// each get the full limit.
QCoro::Task<std::optional<QString>> ioMacHardwareUuid(QString program, std::chrono::milliseconds limit)
{
    // A missing program never reports "started": look before waiting for it.
    if (QStandardPaths::findExecutable(program).isEmpty())
        co_return std::nullopt;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    auto run = qCoro(process);
    const QStringList arguments = {QStringLiteral("-rd1"), QStringLiteral("-c"),
                                   QStringLiteral("IOPlatformExpertDevice")};
    const bool started = co_await run.start(program, arguments, QIODevice::ReadOnly, limit);
    if (!started)
        co_return std::nullopt;
    // A short program may already have ended here, so the wait is only for one still running.
    bool ended = process.state() == QProcess::NotRunning;
    if (!ended)
        ended = co_await run.waitForFinished(limit);
    if (!ended) {
        // Blocks for up to a second so that the killed program is gone before process is
        // destroyed.
        process.kill();
        process.waitForFinished(1000);
        co_return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;
    const QByteArray bytes = process.readAllStandardOutput();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // The error flag is set by decoding, so it can be read only after the text has been made.
    if (utf8.hasError())
        co_return std::nullopt;
    co_return parseIoregPlatformUuid(text);
}

std::optional<QString> readMachineId(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString id = QString::fromUtf8(file.read(4096)).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

} // namespace PlatformIo
