#include "vpn/vpn_engine_macos.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

// Defined in the file the build makes from packaging/linux/privileged/tarvolix-vpn-privileged.
extern const char *const tvxPrivilegedScript;

namespace {

const QString kQuote = QStringLiteral("\"");

QString uidText(qint64 uid)
{
    return QString::number(uid);
}

// The owner may change it, or a user who is not root may write to it.
bool changeableWithoutRoot(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

} // namespace

std::optional<OpenVpnMacInstall> OpenVpnMacInstall::find(const VpnPlatform &platform)
{
    QString found;
    for (const QString &candidate : platform.openvpnCandidates) {
        if (QFileInfo(candidate).isFile()) {
            found = candidate;
            break;
        }
    }
    if (found.isEmpty())
        return std::nullopt;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return std::nullopt;
    const QString support = platform.supportDir(home);
    return OpenVpnMacInstall{found, support + QStringLiteral("/config"), runDirFor(platform, ::getuid())};
}

QString OpenVpnMacInstall::runDirFor(const VpnPlatform &platform, qint64 uid)
{
    return platform.runBase + QLatin1Char('/') + uidText(uid);
}

QString OpenVpnMacInstall::rootScript()
{
    return QString::fromUtf8(tvxPrivilegedScript);
}

QStringList OpenVpnMacInstall::connectArguments(const ConnectRequest &request)
{
    QStringList arguments = {QStringLiteral("connect"),
                             uidText(request.uid),
                             request.name,
                             request.openvpnPath,
                             request.configPath,
                             QString::fromLatin1(request.configSha256),
                             request.authPath,
                             QString::fromLatin1(request.authSha256)};
    for (const RootFile &file : request.extraFiles)
        arguments << QStringLiteral("file") << file.suffix << file.path << QString::fromLatin1(file.sha256);
    return arguments;
}

QStringList OpenVpnMacInstall::disconnectArguments(qint64 uid, const QString &name)
{
    return {QStringLiteral("disconnect"), uidText(uid), name};
}

QStringList OpenVpnMacInstall::forgetArguments(qint64 uid)
{
    return {QStringLiteral("forget"), uidText(uid)};
}

QStringList OpenVpnMacInstall::installArguments(qint64 uid, const QString &package, const QByteArray &sha256)
{
    return {QStringLiteral("install"), uidText(uid), package, QString::fromLatin1(sha256)};
}

QString OpenVpnMacInstall::_q(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString OpenVpnMacInstall::_appleScript(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return escaped;
}

QString OpenVpnMacInstall::shellCommand(const QStringList &arguments)
{
    QStringList words = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), _q(rootScript()),
                         QString::fromLatin1(scriptName)};
    for (const QString &argument : arguments)
        words << _q(argument);
    return words.join(QLatin1Char(' '));
}

QString OpenVpnMacInstall::administratorScript(const QString &shellCommand)
{
    return QStringLiteral("do shell script ") + kQuote + _appleScript(shellCommand) + kQuote
        + QStringLiteral(" with administrator privileges");
}

QString OpenVpnMacInstall::connectCommand(const ConnectRequest &request)
{
    return administratorScript(shellCommand(connectArguments(request)));
}

QString OpenVpnMacInstall::disconnectCommand(qint64 uid, const QString &name)
{
    return administratorScript(shellCommand(disconnectArguments(uid, name)));
}

PrivilegedCommand OpenVpnMacInstall::privileged(const VpnPlatform &platform, const QStringList &arguments)
{
    const QString sh = QStringLiteral("/bin/sh");
    const QStringList scriptCall =
        QStringList{QStringLiteral("-c"), rootScript(), QString::fromLatin1(scriptName)} + arguments;
    PrivilegedCommand command;
    switch (platform.elevation) {
    case ElevationStyle::appleScript:
        command = {platform.elevatorProgram,
                   {QStringLiteral("-e"), administratorScript(shellCommand(arguments))},
                   QStringLiteral("osascript")};
        break;
    case ElevationStyle::pkexec: {
        // The installed helper is polkit's own action (named in the prompt, asked again only
        // after a while); a build run from its tree hands the same script to a shell.
        const QFileInfo helper(platform.helperPath);
        if (!platform.helperPath.isEmpty() && helper.isFile() && !changeableWithoutRoot(platform.helperPath)
            && !changeableWithoutRoot(helper.path()))
            command = {platform.elevatorProgram, QStringList{platform.helperPath} + arguments, QStringLiteral("pkexec")};
        else
            command = {platform.elevatorProgram, QStringList{sh} + scriptCall, QStringLiteral("pkexec")};
        break;
    }
    case ElevationStyle::rootShell:
        command = {sh, scriptCall, QStringLiteral("sh")};
        break;
    }
    if (!platform.commandPrefix.isEmpty()) {
        command.arguments = platform.commandPrefix.mid(1) + QStringList{command.program} + command.arguments;
        command.program = platform.commandPrefix.first();
    }
    return command;
}

std::optional<int> OpenVpnMacInstall::rootExitCode(const VpnPlatform &platform, int exitCode,
                                                    const QString &errorOutput)
{
    if (exitCode == 0)
        return std::nullopt;
    if (platform.elevation != ElevationStyle::appleScript)
        return exitCode;
    // "0:0: execution error: <the shell's error output> (N)"
    static const QRegularExpression code(QStringLiteral("\\((\\d+)\\)\\s*$"));
    const QRegularExpressionMatch match = code.match(errorOutput);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

QString OpenVpnMacInstall::openvpnTrustNote(const QString &openvpnPath)
{
    if (openvpnPath.isEmpty())
        return {};
    const QFileInfo info(openvpnPath);
    for (const QString &path : {info.absoluteFilePath(), info.absolutePath()}) {
        if (changeableWithoutRoot(path))
            return path
                + QStringLiteral(" can be changed without administrator rights (a Homebrew install, for example): "
                                 "whoever can change it runs code as root when the tunnel starts");
    }
    return {};
}

QByteArray OpenVpnMacInstall::sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QStringList OpenVpnMacInstall::openVpnOptions()
{
    return {
        // No program of the profile's choosing runs as root.
        QStringLiteral("--script-security"),
        QStringLiteral("1"),
        // Rejected credentials end openvpn: the service fetches a fresh profile.
        QStringLiteral("--auth-retry"),
        QStringLiteral("none"),
        // One try per start and per restart of a tunnel that was up, after which openvpn exits
        // ("connect-retry-max ... unsuccessful, exiting"): a failed attempt leaves nothing running
        // and needs no separate stop (another administrator prompt). A tunnel that was up still
        // restarts by itself after a ping-restart: the counter starts again once it was up.
        QStringLiteral("--connect-retry-max"),
        QStringLiteral("1"),
        // A server that never answers: openvpn gives up just before the engine's 40-second
        // limit, so the attempt that times out has already ended.
        QStringLiteral("--server-poll-timeout"),
        QStringLiteral("38"),
    };
}
