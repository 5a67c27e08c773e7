// Differential property against openvpn itself: whatever the server sends, what buildConfig
// writes is read by the real openvpn as exactly the directives the client's reader saw, and
// each of them is on this file's own list of what root's openvpn may be given (a list kept apart
// from the client's, so that a change to the client's allow-list cannot pass unseen).
//
// openvpn names each option it does not know, with its line, and goes on when told to be
// forward compatible; "--proto bogus" after the file stops it once the file is read. So the
// probe is the written file with the first letter of every directive replaced by "Z": openvpn
// then names every directive it read (and nothing runs or loads), and the names, in order, must
// be the reader's. A line the two split differently, a quote or tab read otherwise, a directive
// hidden in a block: each shows up as a difference.
#include "vpn/openvpn_config.h"
#include "vpn/openvpn_profile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kAuthPath = QStringLiteral("/c/tarvolix-x.auth");
const QString kOpenVpn = QStringLiteral("/usr/sbin/openvpn");

// What root's openvpn may be given, by name.
const QSet<QString> &oracleList()
{
    static const QSet<QString> names = {
        "client",
        "pull",
        "tls-client",
        "dev",
        "dev-type",
        "persist-tun",
        "persist-key",
        "remote",
        "remote-random",
        "remote-random-hostname",
        "proto",
        "port",
        "rport",
        "nobind",
        "float",
        "resolv-retry",
        "connect-retry",
        "connect-retry-max",
        "connect-timeout",
        "server-poll-timeout",
        "explicit-exit-notify",
        "http-proxy",
        "http-proxy-option",
        "socks-proxy",
        "cipher",
        "data-ciphers",
        "data-ciphers-fallback",
        "ncp-ciphers",
        "auth",
        "key-direction",
        "compress",
        "comp-lzo",
        "allow-compression",
        "remote-cert-tls",
        "remote-cert-ku",
        "remote-cert-eku",
        "verify-x509-name",
        "peer-fingerprint",
        "tls-version-min",
        "tls-version-max",
        "tls-cipher",
        "tls-ciphersuites",
        "tls-groups",
        "tls-cert-profile",
        "auth-nocache",
        "auth-user-pass",
        "tun-mtu",
        "tun-mtu-extra",
        "link-mtu",
        "mssfix",
        "fragment",
        "mtu-disc",
        "sndbuf",
        "rcvbuf",
        "fast-io",
        "shaper",
        "ifconfig",
        "ifconfig-ipv6",
        "topology",
        "route",
        "route-ipv6",
        "route-gateway",
        "route-metric",
        "route-delay",
        "route-nopull",
        "redirect-gateway",
        "redirect-private",
        "block-ipv6",
        "pull-filter",
        "allow-pull-fqdn",
        "dhcp-option",
        "dns",
        "block-outside-dns",
        "ping",
        "ping-restart",
        "ping-exit",
        "ping-timer-rem",
        "keepalive",
        "inactive",
        "hand-window",
        "tls-timeout",
        "tran-window",
        "reneg-sec",
        "reneg-bytes",
        "reneg-pkts",
        "verb",
        "mute",
        "mute-replay-warnings",
        "script-security",
        "setenv",
    };
    return names;
}

[[noreturn]] void violation(const QString &what, const QByteArray &text)
{
    std::fprintf(stderr, "violation: %s\n--- written ---\n%s\n", qPrintable(what), text.constData());
    std::abort();
}

// The reader's directive names in file order, <connection> contents where they stand.
void namesOf(const QList<OpenVpnEntry> &entries, QStringList *names)
{
    for (const OpenVpnEntry &entry : entries) {
        if (entry.kind == OpenVpnEntry::Kind::directive)
            *names << entry.words.value(0);
        else if (entry.kind == OpenVpnEntry::Kind::connection)
            namesOf(entry.entries, names);
    }
}

// The written text with the first letter of each directive line made "Z"; block data untouched.
// openvpn reads a <connection> block's lines with forward compatibility off, so they are probed
// where they stand without the block's tags (read by the same line reader).
QByteArray probeOf(const QByteArray &written)
{
    QByteArrayList probe;
    QByteArray closing; // inside an inline block: its closing tag
    for (QByteArray line : written.split('\n')) {
        if (!line.isEmpty() && closing.isEmpty()) {
            if (line == "<connection>" || line == "</connection>")
                continue;
            if (line.startsWith('<'))
                closing = "</" + line.mid(1);
            else
                line[0] = 'Z';
        } else if (line == closing) {
            closing.clear();
        }
        probe << line;
    }
    return probe.join('\n');
}

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool haveOpenVpn = QFile::exists(kOpenVpn);
    if (!haveOpenVpn || !scratch().isValid())
        return 0;
    const QString config = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const BuiltConfig built = buildConfig(kAuthPath, config);
    if (!built.refused.isEmpty())
        return 0;
    const QByteArray written = built.text.toUtf8();
    QStringList expected;
    namesOf(readOpenVpnProfile(written).entries, &expected);
    for (const QString &name : std::as_const(expected))
        if (!oracleList().contains(name))
            violation(QStringLiteral("written text holds \"%1\", which root's openvpn may not get").arg(name), written);

    const QString probe = scratch().filePath(QStringLiteral("probe.ovpn"));
    QFile file(probe);
    const QByteArray probeText = probeOf(written);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(probeText) != probeText.size())
        return 0;
    file.close();
    // The probe's path is this program's own temporary directory: no text of the input is in the command.
    const QByteArray command = QFile::encodeName(kOpenVpn) + " --setenv FORWARD_COMPATIBLE 1 --config '"
        + QFile::encodeName(probe) + "' --proto bogus 2>&1";
    QByteArray output;
    // A start that printed nothing at all is the machine's (no process could be made), not openvpn's word.
    for (int attempt = 0; attempt < 3 && output.isEmpty(); ++attempt) {
        FILE *pipe = ::popen(command.constData(), "r");
        if (!pipe)
            continue;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, qsizetype(n));
        ::pclose(pipe);
    }
    if (output.isEmpty()) {
        std::fprintf(stderr, "differential: openvpn could not be run, input skipped\n");
        return 0;
    }
    const QString said = QString::fromUtf8(output);
    static const QRegularExpression named(
        QStringLiteral("Unrecognized option or missing or extra parameter\\(s\\) in [^\\n]*?:\\d+: (\\S+) \\("));
    QStringList seen;
    for (auto it = named.globalMatch(said); it.hasNext();)
        seen << it.next().captured(1);
    if (!said.contains(QLatin1String("Bad protocol: 'bogus'")))
        violation(QStringLiteral("openvpn stopped before the end of the file:\n") + said, written);
    QStringList probed;
    for (const QString &name : std::as_const(expected))
        probed << QLatin1Char('Z') + name.mid(1);
    if (seen != probed)
        violation(QStringLiteral("openvpn read %1, the client's reader %2").arg(seen.join(','), probed.join(',')),
                  written);
    return 0;
}
