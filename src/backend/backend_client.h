#pragma once

#include "backend/auth_session.h"
#include "core/backend_errors.h"
#include "backend/rest_query.h"
#include "core/signal_gate.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class QNetworkReply;

// The answer of a server-side function that succeeded (2xx): its status and decoded body
// (QVariantMap/QVariantList for JSON, QString for other text, null when empty).
struct FunctionResponse {
    int status = 0;
    QVariant data;
};

// The one client of the hosted backend for the whole run: authentication, table reads and
// deletes, database functions and server-side functions, over the same HTTP as the backend's
// official client libraries. It keeps the session in the secure store (SessionStore) and
// refreshes the access token by itself shortly before it expires.
//
// Every call has a time limit; failures are thrown as AuthError, RestError, FunctionError or
// TransportError (backend_errors.h). All calls run on the thread that owns the client.
class BackendClient final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackendClient)

public:
    enum class AuthEvent { signedIn, signedOut, tokenRefreshed, userUpdated };
    Q_ENUM(AuthEvent)

    static constexpr std::chrono::milliseconds defaultTimeout{15000};

    // Opens the shared client on `baseUrl` with the anonymous key and restores a stored session
    // (refreshing it when it has expired). A second call yields the client of the first.
    static QCoro::Task<BackendClient *> initialize(QString baseUrl, QString anonKey);
    // The shared client, or nullptr when initialize was never called.
    [[nodiscard]] static BackendClient *instance();
    // Tests: make `client` (or none) the shared one. Services that already resolved their
    // reference keep it until their own resetForTesting().
    static void setInstanceForTesting(BackendClient *client);

    // A client of its own (tests: a "restart" over the same store). Call restoreSession() to
    // load what is stored.
    BackendClient(QString baseUrl, QString anonKey, QObject *parent = nullptr);
    ~BackendClient() override;

    [[nodiscard]] QUrl baseUrl() const { return _base; }
    // "sb-" + first label of the host name + "-auth-token".
    [[nodiscard]] QString storageKey() const;
    [[nodiscard]] static QString storageKeyFor(const QUrl &baseUrl);

    // --- session, read at once -----------------------------------------------------------
    [[nodiscard]] std::optional<AuthSession> currentSession() const { return _session; }
    [[nodiscard]] std::optional<AuthUser> currentUser() const;
    // Loads the stored session, if any; refreshes it when it is (about to be) expired.
    QCoro::Task<void> restoreSession();
    // Session changes reach the store in the background (a keyring may ask the user first);
    // this completes once every change so far has been written, or after `limit`. Never throws.
    QCoro::Task<void> flushStore(std::chrono::milliseconds limit = std::chrono::minutes(10));
    // Moves the client to another base URL of the same backend (another endpoint answered).
    // Without a session in memory, the one stored for the new address is loaded.
    QCoro::Task<void> rebase(QString baseUrl);

    // --- authentication ------------------------------------------------------------------
    QCoro::Task<AuthResponse> signInWithPassword(QString email, QString password);
    // A returned session is stored and signs the user in.
    QCoro::Task<AuthResponse> signUp(QString email, QString password, QVariantMap data);
    QCoro::Task<void> resend(QString email, QString type = QStringLiteral("signup"));
    QCoro::Task<void> resetPasswordForEmail(QString email, QString redirectTo);
    // Exchanges the one-time code of a mailed link (PKCE) for a session.
    QCoro::Task<AuthSession> exchangeCodeForSession(QString authCode);
    // Needs a session (AuthError "Auth session missing!" otherwise); the session's user is
    // replaced by the answer.
    QCoro::Task<AuthUser> updateUser(UserAttributes attributes);
    // Fetches a fresh token pair with the refresh token; throws AuthError without a session.
    QCoro::Task<AuthSession> refreshSession();
    // Local scope: ends this device's session at the service and always forgets it here
    // (memory and store). Never throws.
    QCoro::Task<void> signOut();

    // --- tables and views -----------------------------------------------------------------
    QCoro::Task<QVariantList> select(RestQuery query);
    // Exactly one row, else RestError (PGRST116, status 406).
    QCoro::Task<QVariantMap> selectSingle(RestQuery query);
    // None for no row; RestError PGRST116 for more than one.
    QCoro::Task<std::optional<QVariantMap>> selectMaybeSingle(RestQuery query);
    // Exact number of matching rows (HEAD, "Prefer: count=exact"); limit/offset are ignored.
    QCoro::Task<qint64> count(RestQuery query);
    // Deletes the matching rows (filters only).
    QCoro::Task<void> remove(RestQuery query);

    // --- database and server-side functions ---------------------------------------------
    // POST /rest/v1/rpc/<name>: the decoded answer (null for no content).
    QCoro::Task<QVariant> rpc(QString name, QVariantMap params, std::chrono::milliseconds limit = defaultTimeout);
    // POST /functions/v1/<name> as the signed-in user; FunctionError for a status outside 2xx.
    QCoro::Task<FunctionResponse> invoke(QString name, QVariantMap body,
                                         std::chrono::milliseconds limit = defaultTimeout);

Q_SIGNALS:
    void authStateChanged(BackendClient::AuthEvent event);
    // After every request: whether an HTTP answer came (false: refused, dropped or timed out).
    void reachabilityObserved(bool answered);

private:
    struct Raw {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        QByteArray contentRange;
    };
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    enum class Credentials { session, anonymous };

    QCoro::Task<Raw> _send(QByteArray verb, QUrl url, Headers headers, QByteArray body, std::chrono::milliseconds limit,
                           Credentials credentials);
    // As the signed-in user when there is one: a token about to expire is refreshed first, and a
    // 401 answer is retried once after a refresh.
    QCoro::Task<Raw> _asUser(QByteArray verb, QUrl url, Headers headers, QByteArray body,
                             std::chrono::milliseconds limit);
    QCoro::Task<Raw> _rest(QByteArray verb, RestQuery query, Headers headers, bool withSelect);
    QCoro::Task<QJsonObject> _auth(QByteArray verb, QString path, QByteArray query, QJsonObject body,
                                   Credentials credentials);
    QCoro::Task<AuthResponse> _takeSessionAnswer(QJsonObject json);
    QCoro::Task<void> _ensureFreshToken();
    QCoro::Task<void> _runRefresh();
    QCoro::Task<void> _refreshOnTimer();
    // Has the current session (or its absence) written to the store; writes never overlap.
    void _persistLater();
    QCoro::Task<void> _drainStore();
    // A PKCE verifier whose request went through: in memory for this run, in the store for the next.
    void _keepVerifier(QString verifier);
    [[nodiscard]] static QString _newVerifier();
    [[nodiscard]] static QString _challengeFor(const QString &verifier);
    void _noteReachability(bool answered) { Q_EMIT reachabilityObserved(answered); }
    void _setSession(std::optional<AuthSession> session, AuthEvent event);
    void _scheduleRefresh(std::optional<std::chrono::milliseconds> after = std::nullopt);
    [[nodiscard]] QUrl _url(const QString &path, const QByteArray &encodedQuery = {}) const;
    [[nodiscard]] QString _verifierKey() const { return storageKey() + QStringLiteral("-code-verifier"); }

    QUrl _base;
    QByteArray _anonKey;
    QNetworkAccessManager _http;
    std::optional<AuthSession> _session;
    QTimer _refreshTimer;
    bool _refreshing = false;
    std::exception_ptr _refreshFailure;
    SignalGate _refreshGate;
    bool _storeBusy = false;
    bool _storeDirty = false;
    std::optional<QString> _verifier;
    SignalGate _storeGate;
    QSet<QNetworkReply *> _inFlight;
    // Shared with running calls, which stop touching the client once it is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
