// Property: whatever the server sends, buildConfig either refuses it, or writes a file that,
// read again the way openvpn reads it, holds "nobind" first, then only allow-listed directives
// followed by our own two, and writes back to the very same text. (Whether openvpn itself reads
// it so: fuzz_openvpn_differential.)
#include "vpn/openvpn_config.h"
#include "vpn/openvpn_profile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kAuthPath = QStringLiteral("/c/tarvolix-x.auth");

[[noreturn]] void violation(const char *what, const QByteArray &text)
{
    std::fprintf(stderr, "violation: %s\n--- written ---\n%s\n", what, text.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString config = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const BuiltConfig built = buildConfig(kAuthPath, config);
    if (!built.refused.isEmpty()) {
        if (!built.text.isEmpty())
            violation("refused with text", built.text.toUtf8());
        return 0;
    }
    const QByteArray written = built.text.toUtf8();
    const OpenVpnProfileRead again = readOpenVpnProfile(written);
    if (!again.refused.isEmpty())
        violation(qPrintable(QStringLiteral("written text refused: ") + again.refused), written);
    const QList<OpenVpnEntry> &entries = again.entries;
    if (entries.isEmpty() || entries.first().words != QStringList{"nobind"})
        violation("root's openvpn may bind a port: nobind is not first", written);
    if (entries.size() < 3 || entries.at(entries.size() - 2).words != QStringList{"script-security", "1"}
        || entries.last().words != QStringList{"auth-user-pass", kAuthPath})
        violation("our own two directives are not last", written);
    for (qsizetype i = 0; i + 2 < entries.size(); ++i) {
        if (const QString reason = unsafeOpenVpnEntry(entries.at(i)); !reason.isEmpty())
            violation(qPrintable(QStringLiteral("written text holds: ") + reason), written);
        if (entries.at(i).words.value(0) == QLatin1String("auth-user-pass"))
            violation("a second auth-user-pass", written);
    }
    // The credential path is always quoted; everything else is written as the writer does.
    const QByteArray tail = "auth-user-pass \"" + kAuthPath.toUtf8() + "\"\n";
    if (writeOpenVpnProfile(entries.mid(0, entries.size() - 1)) + tail != written)
        violation("written text is not a fixed point", written);
    return 0;
}
