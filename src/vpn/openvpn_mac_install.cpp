#include "vpn/vpn_engine_macos.h"

#include <QFileInfo>

#include <unistd.h>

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
    return platform.runBase + QLatin1Char('/') + QString::number(uid);
}

QString OpenVpnMacInstall::rootScript()
{
    return RootScript::text();
}

QStringList OpenVpnMacInstall::connectArguments(const ConnectRequest &request)
{
    QStringList arguments = {QStringLiteral("connect"),
                             QString::number(request.uid),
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
    return {QStringLiteral("disconnect"), QString::number(uid), name};
}

QStringList OpenVpnMacInstall::forgetArguments(qint64 uid)
{
    return {QStringLiteral("forget"), QString::number(uid)};
}

QStringList OpenVpnMacInstall::installArguments(qint64 uid, const QString &package, const QByteArray &sha256)
{
    return RootScript::installArguments(uid, package, sha256);
}

QString OpenVpnMacInstall::_q(const QString &text)
{
    return RootScript::shellWord(text);
}

QString OpenVpnMacInstall::_appleScript(const QString &text)
{
    return RootScript::appleScriptText(text);
}

QString OpenVpnMacInstall::shellCommand(const QStringList &arguments)
{
    return RootScript::shellCommand(arguments);
}

QString OpenVpnMacInstall::administratorScript(const QString &shellCommand)
{
    return RootScript::administratorScript(shellCommand);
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
    return RootScript::privileged(platform, arguments);
}

std::optional<int> OpenVpnMacInstall::rootExitCode(const VpnPlatform &platform, int exitCode,
                                                   const QString &errorOutput)
{
    return RootScript::exitCode(platform, exitCode, errorOutput);
}

QString OpenVpnMacInstall::openvpnTrustNote(const QString &openvpnPath)
{
    if (openvpnPath.isEmpty())
        return {};
    const QFileInfo info(openvpnPath);
    for (const QString &path : {info.absoluteFilePath(), info.absolutePath()}) {
        if (RootScript::changeableWithoutRoot(path))
            return path
                + QStringLiteral(" can be changed without administrator rights (a Homebrew install, for example): "
                                 "whoever can change it runs code as root when the tunnel starts");
    }
    return {};
}

QByteArray OpenVpnMacInstall::sha256Hex(const QByteArray &bytes)
{
    return RootScript::sha256Hex(bytes);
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
