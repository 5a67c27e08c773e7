// openvpn's log as the engine reads it from disk: any bytes give a stage, never a crash, and
// the readers agree with each other.
#include "vpn/openvpn_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("tvx-fuzz-%1/c.log").arg(QCoreApplication::applicationPid()));
    static const bool made = QDir().mkpath(QFileInfo(path).path());
    if (!made)
        std::abort();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qsizetype(size)) != qsizetype(size))
        std::abort();
    file.close();

    const std::optional<QStringList> lines = OpenVpnLog::_readLogLines(path);
    if (!lines)
        return 0;
    const OpenVpnStage stage = OpenVpnLog::readLines(*lines);
    const OpenVpnStage attempt = OpenVpnLog::readAttempt(*lines);
    (void)OpenVpnLog::readAfterConnected(*lines);
    (void)openVpnStageText(stage);
    // The attempt reading only keeps an earlier cause; a log with no known line says "starting" in both.
    if ((stage == OpenVpnStage::starting) != (attempt == OpenVpnStage::starting))
        std::abort();
    for (const QString &line : *lines)
        (void)OpenVpnLog::classifyLine(line);
    if (!lines->isEmpty())
        (void)OpenVpnLog::_configNameFromLogPath(lines->first());
    return 0;
}
