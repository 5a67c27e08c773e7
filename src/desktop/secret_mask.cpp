#include "desktop/secret_mask.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>

namespace {

const QString kMask = QStringLiteral("[masked]");

QMutex &registryLock()
{
    static QMutex m;
    return m;
}

QSet<QString> &registry()
{
    static QSet<QString> values;
    return values;
}

// The replacement may hold \1, which puts the first captured group back so that the name in front
// of a secret stays readable.
struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

const QList<Rule> &rules()
{
    static const QList<Rule> list = [] {
        const auto opts = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
        return QList<Rule>{
            // PEM blocks and OpenVPN's inline key and certificate blocks, whole.
            {QRegularExpression(QStringLiteral("-----BEGIN [^-\\n]*-----.*?(-----END [^-\\n]*-----|$)"), opts), kMask},
            {QRegularExpression(QStringLiteral("<(key|tls-auth|tls-crypt|tls-crypt-v2|secret|pkcs12)>.*?(</\\1>|$)"),
                                opts),
             QStringLiteral("<\\1>") + kMask},
            // JWTs: the anonymous key and access tokens look like this.
            {QRegularExpression(QStringLiteral("eyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]*")), kMask},
            {QRegularExpression(QStringLiteral("\\b(bearer)\\s+[^\\s\"',;]+"),
                                QRegularExpression::CaseInsensitiveOption),
             QStringLiteral("\\1 ") + kMask},
            // name=value, name: value and "name":"value" with a secret-sounding name; an
            // authorization's scheme ("Basic", "Bearer") stays, its credentials go. A flag about a
            // secret ("hasPassword=true") says nothing secret and stays readable.
            {QRegularExpression(QStringLiteral("(\"?\\b[\\w-]*(password|passwd|token|secret|apikey|api_key|"
                                               "authorization|verifier|private_key)[\\w-]*\"?\\s*[=:]\\s*\"?"
                                               "(?:(?:basic|bearer|digest)\\s+)?)"
                                               "(?!(?:true|false|null)\\b)([^\\s\"&,;]+)"),
                                QRegularExpression::CaseInsensitiveOption),
             QStringLiteral("\\1") + kMask},
            // One-time codes in links (sign-in and recovery redirects).
            {QRegularExpression(QStringLiteral("([?&#]code=)[^\\s&#\"']+"), QRegularExpression::CaseInsensitiveOption),
             QStringLiteral("\\1") + kMask},
            // A proxy-subscription link's path is its credential.
            {QRegularExpression(QStringLiteral("(/sub/)[A-Za-z0-9_.~%-]{4,}")), QStringLiteral("\\1") + kMask},
            // E-mail addresses: the domain alone still tells a typing slip.
            {QRegularExpression(
                 QStringLiteral("\\b[A-Za-z0-9._%+-]+@([A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,})\\b")),
             kMask + QStringLiteral("@\\1")},
        };
    }();
    return list;
}

} // namespace

namespace secretmask {

void registerSecret(const QString &value)
{
    if (value.size() < 6)
        return;
    QMutexLocker lock(&registryLock());
    registry().insert(value);
}

void clearRegisteredSecrets()
{
    QMutexLocker lock(&registryLock());
    registry().clear();
}

QString masked(const QString &text)
{
    QString out = text;
    {
        QMutexLocker lock(&registryLock());
        for (const QString &secret : std::as_const(registry()))
            out.replace(secret, kMask);
    }
    // The patterns run after the registered values because they may stop inside one: with
    // "abc,def" registered, "token=abc,def" would otherwise become "token=[masked],def" and the
    // exact value would no longer be found.
    for (const Rule &rule : rules())
        out.replace(rule.pattern, rule.replacement);
    return out;
}

} // namespace secretmask
