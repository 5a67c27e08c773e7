/*
 * Turns the text of an openvpn log into a verdict on the tunnel. Each log line is first matched
 * against a fixed pattern table, and the readers differ in how they combine those matches: the
 * last one wins, a known cause outlasts the exit that follows it, or only lines after the last
 * completed start count. The file helpers load and order logs on disk, and the tunnel search joins
 * both halves. No state is kept between calls, so each verdict depends only on its input.
 */
#include "vpn/openvpn_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Order matters: the first pattern found in a line decides, so a line holding both "AUTH_FAILED"
// and "SIGTERM" counts as authFailed. Matching is case-sensitive. Keep the array size equal to the
// number of rows: a spare slot would hold an empty pattern, which every line contains, and no line
// would be unknown any more.
const std::array<std::pair<QLatin1String, OpenVpnStage>, 8> kPatterns = {{
    {QLatin1String("Initialization Sequence Completed"), OpenVpnStage::connected},
    {QLatin1String("AUTH_FAILED"), OpenVpnStage::authFailed},
    {QLatin1String("VERIFY ERROR"), OpenVpnStage::authFailed},
    {QLatin1String("Use --help for more information"), OpenVpnStage::failed},
    {QLatin1String("Options error"), OpenVpnStage::failed},
    {QLatin1String("Exiting due to fatal error"), OpenVpnStage::failed},
    {QLatin1String("SIGTERM"), OpenVpnStage::stopped},
    {QLatin1String("process exiting"), OpenVpnStage::stopped},
}};

// openvpn restarting a connection by itself: every SIGUSR1 line ("SIGUSR1[soft,ping-restart]
// received, process restarting"), and the reasons it logs just before.
const QLatin1String kRestartLines[] = {QLatin1String("process restarting"),
                                       QLatin1String("Connection reset, restarting"),
                                       QLatin1String("Inactivity timeout (--ping-restart)")};
// openvpn's last words when its one try (--connect-retry-max 1) got no tunnel.
const QLatin1String kGaveUp("times unsuccessful, exiting");

// Restart lines are not in the pattern table, so readLines and readAttempt still say connected
// while openvpn restarts; only readAfterConnected tells the difference.
bool isRestartLine(const QString &line)
{
    return std::any_of(std::begin(kRestartLines), std::end(kRestartLines),
                       [&line](QLatin1String pattern) { return line.contains(pattern); });
}

} // namespace

QString openVpnStageText(OpenVpnStage stage)
{
    switch (stage) {
    case OpenVpnStage::starting:
        return QStringLiteral("OpenVpnStage.starting");
    case OpenVpnStage::connected:
        return QStringLiteral("OpenVpnStage.connected");
    case OpenVpnStage::authFailed:
        return QStringLiteral("OpenVpnStage.authFailed");
    case OpenVpnStage::failed:
        return QStringLiteral("OpenVpnStage.failed");
    case OpenVpnStage::stopped:
        return QStringLiteral("OpenVpnStage.stopped");
    case OpenVpnStage::unknown:
        return QStringLiteral("OpenVpnStage.unknown");
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // warn when a new stage is not handled.
    return QStringLiteral("OpenVpnStage.unknown");
}

OpenVpnStage OpenVpnLog::classifyLine(const QString &line)
{
    for (const auto &[pattern, stage] : kPatterns) {
        if (line.contains(pattern))
            return stage;
    }
    return OpenVpnStage::unknown;
}

OpenVpnStage OpenVpnLog::readLines(const QStringList &lines)
{
    // An empty list, or one with no known line, stays at starting.
    OpenVpnStage result = OpenVpnStage::starting;
    for (const QString &line : lines) {
        if (const OpenVpnStage stage = classifyLine(line); stage != OpenVpnStage::unknown)
            result = stage;
    }
    return result;
}

OpenVpnStage OpenVpnLog::readAttempt(const QStringList &lines)
{
    OpenVpnStage result = OpenVpnStage::starting;
    for (const QString &line : lines) {
        const OpenVpnStage stage = classifyLine(line);
        if (stage == OpenVpnStage::unknown)
            continue;
        // Only stopped is held back. "AUTH_FAILED" then "SIGTERM" gives authFailed here but
        // stopped in readLines; a later connected line still replaces the cause, and a stop after
        // that counts again.
        const bool causeKnown = result == OpenVpnStage::authFailed || result == OpenVpnStage::failed;
        if (stage == OpenVpnStage::stopped && causeKnown)
            continue;
        result = stage;
    }
    return result;
}

std::optional<QDateTime> OpenVpnLog::upSince(const QStringList &lines)
{
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (classifyLine(*it) != OpenVpnStage::connected)
            continue;
        // openvpn stamps each line of its log file with the local time, to the second.
        const QDateTime stamp = QDateTime::fromString(it->left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The search ends at the newest connected line even when its stamp is unreadable: an older
        // stamp would belong to an earlier start.
        return stamp.isValid() ? std::optional(stamp) : std::nullopt;
    }
    return std::nullopt;
}

TunnelEnd OpenVpnLog::readAfterConnected(const QStringList &lines)
{
    // Without a connected line every line is judged, which suits a list holding only the tail of a
    // long log.
    qsizetype start = 0;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (classifyLine(lines.at(i)) == OpenVpnStage::connected) {
            start = i + 1;
            break;
        }
    }
    // The first ending line returns at once, so a rejection is not hidden by the exit logged after
    // it. A restart is only remembered, because a later line may show that openvpn ended after
    // all.
    TunnelEnd end = TunnelEnd::stillUp;
    for (qsizetype i = start; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        switch (classifyLine(line)) {
        case OpenVpnStage::authFailed:
            return TunnelEnd::authFailed;
        case OpenVpnStage::failed:
            return TunnelEnd::failed;
        case OpenVpnStage::stopped:
            return TunnelEnd::stopped;
        default:
            break;
        }
        if (isRestartLine(line))
            end = TunnelEnd::restarting;
    }
    return end;
}

bool OpenVpnLog::gaveUpConnecting(const QStringList &lines)
{
    // Walking backwards and stopping at a connected line keeps a give-up from before the last
    // successful start from counting.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString &line = lines.at(i);
        if (line.contains(kGaveUp))
            return true;
        if (classifyLine(line) == OpenVpnStage::connected)
            return false;
    }
    return false;
}

std::optional<QStringList> OpenVpnLog::_readLogLines(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // Stateless makes a character cut off at the end of the data an error. The decoding runs on
    // conversion to QString, so hasError means something only after that.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError()) {
        if (error)
            *error = QStringLiteral("not UTF-8");
        return std::nullopt;
    }
    // "a\nb\n" splits into "a", "b" and an empty piece, which is dropped; an empty file gives an
    // empty list, not none.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

std::optional<QStringList> OpenVpnLog::_listLogsNewestFirst(const QString &dir)
{
    QDir directory(dir);
    if (!directory.exists() || !directory.isReadable())
        return std::nullopt;
    QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.erase(std::remove_if(
                      entries.begin(), entries.end(),
                      [](const QFileInfo &info) { return !info.fileName().toLower().endsWith(QLatin1String(".log")); }),
                  entries.end());
    // Logs with equal modification times keep their listing order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() > b.lastModified(); });
    QStringList paths;
    for (const QFileInfo &info : entries)
        paths << info.filePath();
    return paths;
}

std::optional<QString> OpenVpnLog::_configNameFromLogPath(const QString &path)
{
    // With no separator both searches give -1, so the segment is the whole path.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString segment = path.mid(cut + 1);
    if (segment.toLower().endsWith(QLatin1String(".log")))
        segment.chop(4);
    if (segment.startsWith(QLatin1String("tarvolix-")))
        return segment;
    return std::nullopt;
}

std::optional<QString> OpenVpnLog::findConnectedTunnel(const std::optional<QString> &logDir,
                                                       const std::function<bool(const QString &)> &isRunning)
{
    // An empty path must stop here, since QDir would take it as the current directory.
    if (!logDir || logDir->isEmpty())
        return std::nullopt;
    const std::optional<QStringList> logs = _listLogsNewestFirst(*logDir);
    if (!logs)
        return std::nullopt;
    for (const QString &path : *logs) {
        const std::optional<QString> name = _configNameFromLogPath(path);
        if (!name)
            continue;
        const std::optional<QStringList> lines = _readLogLines(path);
        // One unreadable log does not end the search. isRunning comes last, so it is asked only
        // about logs that read as connected.
        if (!lines || readLines(*lines) != OpenVpnStage::connected)
            continue;
        if (isRunning && !isRunning(*name))
            continue;
        return name;
    }
    return std::nullopt;
}
