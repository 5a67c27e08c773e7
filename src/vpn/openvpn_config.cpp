#include "vpn/openvpn_config.h"

#include "vpn/openvpn_profile.h"

namespace {

const QString kNamePrefix = QStringLiteral("tarvolix-");
constexpr int kMaxNameLength = 80;

bool isNameChar(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
        || c == '-';
}

BuiltConfig refusedConfig(const QString &reason)
{
    return {{}, {}, reason};
}

bool isBareAuthUserPass(const OpenVpnEntry &entry)
{
    // Only the form without arguments matches; "auth-user-pass file" stays in the list and is left
    // to unsafeOpenVpnEntry.
    return entry.kind == OpenVpnEntry::Kind::directive && entry.words == QStringList{QStringLiteral("auth-user-pass")};
}

} // namespace

QString configNameFor(const OpenVpnProfile &profile)
{
    QString name;
    // Going through UCS-4 turns a character outside the BMP into one "_" instead of two. The
    // prefix counts towards the limit, which leaves 71 characters for the id.
    for (const char32_t c : (kNamePrefix + profile.id()).toUcs4())
        name += isNameChar(c) ? QChar(char16_t(c)) : QLatin1Char('_');
    return name.left(kMaxNameLength);
}

QString buildAuthFile(const QString &username, const QString &password)
{
    return username + QLatin1Char('\n') + password + QLatin1Char('\n');
}

BuiltConfig buildConfig(const QString &authPath, const QString &config)
{
    OpenVpnProfileRead read = readOpenVpnProfile(config.toUtf8());
    if (!read.refused.isEmpty())
        return refusedConfig(read.refused);
    // Ours, written last, is the one openvpn uses.
    read.entries.removeIf(isBareAuthUserPass);
    for (const OpenVpnEntry &entry : std::as_const(read.entries)) {
        if (const QString reason = unsafeOpenVpnEntry(entry); !reason.isEmpty())
            return refusedConfig(reason);
    }
    QString path = authPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    path.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // "nobind" before everything, <connection> blocks included (they start from what comes
    // before them): root's openvpn never listens on a port. Only openvpn's own helpers (ip,
    // route, ifconfig) may run; never a program the profile names.
    const QByteArray written = QByteArrayLiteral("nobind\n") + writeOpenVpnProfile(read.entries)
        + QByteArrayLiteral("script-security 1\n") + QByteArrayLiteral("auth-user-pass \"") + path.toUtf8()
        + QByteArrayLiteral("\"\n");
    // Quoting can lengthen a word, and the credentials line counts too: openvpn must read every
    // line whole.
    for (const QByteArray &line : written.split('\n')) {
        if (line.size() > kOpenVpnMaxLineBytes)
            return refusedConfig(QStringLiteral("a line would be 255 bytes or longer once written"));
    }
    BuiltConfig built;
    built.text = QString::fromUtf8(written);
    return built;
}

QString buildConfigFile(const QString &authPath, const QString &config)
{
    return buildConfig(authPath, config).text;
}
