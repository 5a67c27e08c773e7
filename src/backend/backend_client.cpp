/*
 * Talks to the backend over HTTP for a signed-in or anonymous user: authentication, table reads
 * and deletes, and remote functions. Table and function calls go through _asUser, which renews the
 * token when needed, authentication calls through _auth; both end in _send, which adds the keys,
 * enforces the time limit and reports reachability. _session is the shared state: _setSession
 * replaces it, resets the refresh timer and tells listeners, and _persistLater has it stored. The
 * work is done in coroutines, so state can change at a co_await; the shared _alive flag tells a
 * resumed one whether the client still exists.
 */
#include "backend/backend_client.h"

#include "core/build_settings.h"
#include "core/fire_and_forget.h"
#include "core/log.h"
#include "backend/session_store.h"
#include "core/wait_within.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QCoroNetworkReply>

namespace {

BackendClient *g_instance = nullptr;

constexpr auto kRetryAfterFailure = std::chrono::seconds(10);
// How long a caller waits for a refresh started by another before it gives up with a timeout.
constexpr auto kWaitForOthers = std::chrono::seconds(40);
TransportError closedError()
{
    return TransportError(QStringLiteral("The backend client was closed."), false);
}
constexpr const char *kObjectType = "application/vnd.pgrst.object+json";

bool success(int status)
{
    return status >= 200 && status < 300;
}

RestError unexpected(const QString &what, int status)
{
    return RestError(QStringLiteral("PGRST_CLIENT"), QStringLiteral("Unexpected answer from the backend: ") + what,
                     QString(), QString(), status);
}

QList<std::pair<QByteArray, QByteArray>> oneHeader(const char *name, const char *value)
{
    return {{QByteArray(name), QByteArray(value)}};
}

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// --- opening --------------------------------------------------------------------------------

QCoro::Task<BackendClient *> BackendClient::initialize(QString baseUrl, QString anonKey)
{
    // Later calls get the existing client whatever address and key they pass, and do not wait for
    // its session to be restored.
    if (g_instance)
        co_return g_instance;
    auto *client = new BackendClient(std::move(baseUrl), std::move(anonKey));
    g_instance = client;
    co_await client->restoreSession();
    co_return client;
}

BackendClient *BackendClient::instance()
{
    return g_instance;
}

void BackendClient::setInstanceForTesting(BackendClient *client)
{
    g_instance = client;
}

BackendClient::BackendClient(QString baseUrl, QString anonKey, QObject *parent)
    : QObject(parent)
    , _anonKey(anonKey.toUtf8())
{
    // The paths given to _url start with a slash, which a trailing one here would double.
    while (baseUrl.endsWith(QLatin1Char('/')))
        baseUrl.chop(1);
    _base = QUrl(baseUrl);
    _refreshTimer.setSingleShot(true);
    connect(&_refreshTimer, &QTimer::timeout, this, [this] { fireAndForget(_refreshOnTimer(), "BackendClient"); });
}

BackendClient::~BackendClient()
{
    *_alive = false;
    if (g_instance == this)
        g_instance = nullptr;
    // Aborting emits finished at once, which can run other code; the loop walks a copy so that
    // changes to _inFlight cannot disturb it.
    const auto running = _inFlight;
    for (QNetworkReply *reply : running)
        reply->abort();
}

QString BackendClient::storageKeyFor(const QUrl &baseUrl)
{
    // Only the host's first label counts: if that is abc, the key is sb-abc-auth-token, and
    // addresses that share the label share one stored session.
    return QStringLiteral("sb-") + baseUrl.host().section(QLatin1Char('.'), 0, 0) + QStringLiteral("-auth-token");
}

QString BackendClient::storageKey() const
{
    return storageKeyFor(_base);
}

std::optional<AuthUser> BackendClient::currentUser() const
{
    if (!_session)
        return std::nullopt;
    return _session->user;
}

QUrl BackendClient::_url(const QString &path, const QByteArray &encodedQuery) const
{
    // Joined as encoded bytes and parsed strictly, so escapes made by the callers, such as %2F in
    // a table name, are kept and not encoded twice. A text that is no valid URL gives an invalid
    // QUrl, which _send refuses.
    QByteArray text = _base.toEncoded() + path.toUtf8();
    if (!encodedQuery.isEmpty())
        text += '?' + encodedQuery;
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

// --- transport --------------------------------------------------------------------------------

QCoro::Task<BackendClient::Raw> BackendClient::_send(QByteArray verb, QUrl url, Headers headers, QByteArray body,
                                                     std::chrono::milliseconds limit, Credentials credentials)
{
    if (!url.isValid() || url.scheme().isEmpty())
        throw TransportError(QStringLiteral("The backend address is not usable: ") + _base.toString(), false);
    auto alive = _alive;
    QNetworkRequest request(url);
    request.setRawHeader("apikey", _anonKey);
    // Without a session the request goes out with the anonymous key as bearer, even when session
    // credentials were asked for.
    const QByteArray bearer =
        credentials == Credentials::session && _session ? _session->accessToken.toUtf8() : _anonKey;
    request.setRawHeader("Authorization", "Bearer " + bearer);
    request.setRawHeader("X-Client-Info", "tarvolix-vpn/" + BuildSettings::appVersion().toUtf8());
    // Null and empty differ here: calls without a body pass a null array, while a JSON payload,
    // even {}, is not null and needs its type.
    if (!body.isNull())
        request.setRawHeader("Content-Type", "application/json");
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);

    const QPointer<QNetworkReply> reply =
        verb == "HEAD" ? _http.head(request) : _http.sendCustomRequest(request, verb, body);
    // Listed while it runs so that the destructor can abort it; taken out once the wait ends with
    // the client still alive.
    _inFlight.insert(reply.data());
    const bool finished = co_await waitWithin(reply.data(), &QNetworkReply::finished, limit);
    // A closed client took its replies with it; neither may be touched then.
    if (!*alive || !reply)
        throw closedError();
    _inFlight.remove(reply.data());
    reply->deleteLater();
    if (!finished) {
        // Nothing waits on the reply any more: aborting it resumes nobody.
        reply->abort();
        _noteReachability(false);
        throw TransportError(QStringLiteral("The request timed out after %1 seconds.")
                                 .arg(QString::number(double(limit.count()) / 1000.0)),
                             true);
    }
    Raw raw;
    raw.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No status means that no HTTP answer arrived. Any other status, a 401 or a 500 included,
    // shows that the backend is reachable and is left to the caller to judge.
    if (raw.status == 0) {
        _noteReachability(false);
        throw TransportError(reply->errorString(), false);
    }
    _noteReachability(true);
    raw.body = reply->readAll();
    raw.contentType = reply->rawHeader("Content-Type");
    raw.contentRange = reply->rawHeader("Content-Range");
    co_return raw;
}

QCoro::Task<BackendClient::Raw> BackendClient::_asUser(QByteArray verb, QUrl url, Headers headers, QByteArray body,
                                                       std::chrono::milliseconds limit)
{
    auto alive = _alive;
    co_await _ensureFreshToken();
    if (!*alive)
        throw closedError();
    // Compared after a 401 with the current token: if they still match, this call refreshes; if
    // another call has replaced it meanwhile, the retry just uses the new one.
    const QString sentToken = _session ? _session->accessToken : QString();
    Raw raw = co_await _send(verb, url, headers, body, limit, Credentials::session);
    // Answers other than 401 go back as they are, and so does a 401 to the anonymous key, which no
    // refresh can change.
    if (raw.status != 401 || sentToken.isEmpty())
        co_return raw;
    // The token was refused (revoked, or the clock ran ahead of ours): one refresh, one retry.
    if (_session && _session->accessToken == sentToken) {
        bool refreshed = true;
        try {
            co_await _runRefresh();
        } catch (const BackendError &) {
            refreshed = false;
        }
        // After a failed refresh the caller gets the original 401, not the error of the refresh.
        if (!*alive || !refreshed || !_session)
            co_return raw;
    }
    co_return co_await _send(verb, url, headers, body, limit, Credentials::session);
}

// --- session ----------------------------------------------------------------------------------

void BackendClient::_setSession(std::optional<AuthSession> session, AuthEvent event)
{
    // The order matters: listeners run last and find the new session and timer in place. Nothing
    // is stored here; callers with something new to keep follow with _persistLater, while
    // restoreSession does not, having just read it.
    _session = std::move(session);
    _scheduleRefresh();
    Q_EMIT authStateChanged(event);
}

void BackendClient::_scheduleRefresh(std::optional<std::chrono::milliseconds> after)
{
    // Stopped first, so that a sign-out or a session of unknown expiry leaves no old timer
    // running.
    _refreshTimer.stop();
    if (!_session || _session->expiresAt <= 0)
        return;
    // expiresAt is range-checked when the session is read, so this cannot overflow; the timer
    // itself reaches at most ~24 days ahead and is set again when it fires early.
    const qint64 due = after
        ? after->count()
        : (_session->expiresAt - _session->refreshMargin()) * 1000 - QDateTime::currentMSecsSinceEpoch();
    // For a token issued for an hour the margin is 60 s, so the refresh is due after about 3540 s.
    // A moment already past gives a negative value, raised to 500 ms so that repeated runs cannot
    // follow each other without a pause.
    _refreshTimer.start(clampedTimerDelay(std::chrono::milliseconds(std::max<qint64>(due, 500))));
}

void BackendClient::_persistLater()
{
    // Set even while a writer runs: its loop looks at the flag after the current write and goes
    // round again, so several changes in a row may cost one write.
    _storeDirty = true;
    if (_storeBusy)
        return; // the running writer takes the latest state when it is done
    fireAndForget(_drainStore(), "BackendClient");
}

QCoro::Task<void> BackendClient::_drainStore()
{
    auto alive = _alive;
    _storeBusy = true;
    while (_storeDirty) {
        _storeDirty = false;
        // Key and session are read anew on each round: during the last write, rebase may have
        // changed the key or a sign-out may have dropped the session.
        const QString key = storageKey();
        if (_session)
            co_await SessionStore::write(
                key, QString::fromUtf8(QJsonDocument(_session->toJson()).toJson(QJsonDocument::Compact)));
        else
            co_await SessionStore::remove(key);
        if (!*alive)
            co_return;
    }
    // No wait lies between the last look at _storeDirty and this line, so a change cannot slip in
    // between; a later one starts a new writer.
    _storeBusy = false;
    _storeGate.open();
}

// Returns once the store is idle or the limit has passed, without telling the caller which.
QCoro::Task<void> BackendClient::flushStore(std::chrono::milliseconds limit)
{
    auto alive = _alive;
    // One deadline covers the whole loop: a new writer may start after the gate opens, and a fresh
    // limit for each wait could go on without end.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (*alive && _storeBusy) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            co_return;
        const bool opened = co_await waitWithin(&_storeGate, &SignalGate::opened, left);
        if (!opened)
            co_return;
    }
}

// One verifier is kept at a time, so a newer request replaces the older one's. The stored copy is
// there for an exchange made after a restart, when the one in memory is gone.
void BackendClient::_keepVerifier(QString verifier)
{
    _verifier = verifier;
    fireAndForget(SessionStore::write(_verifierKey(), verifier), "BackendClient");
}

QCoro::Task<void> BackendClient::rebase(QString baseUrl)
{
    while (baseUrl.endsWith(QLatin1Char('/')))
        baseUrl.chop(1);
    const QUrl next(baseUrl);
    if (next == _base)
        co_return;
    const QString oldKey = storageKey();
    // Requests built from here on use the new address. If the storage key stays the same, the
    // session is already filed where it belongs and nothing more is to do.
    _base = next;
    if (storageKey() == oldKey)
        co_return;
    // A live session moves along and is written under the new key; without one, whatever is stored
    // under that key is taken up.
    if (_session)
        _persistLater();
    else
        co_await restoreSession();
}

QCoro::Task<void> BackendClient::restoreSession()
{
    auto alive = _alive;
    const std::optional<QString> stored = co_await SessionStore::read(storageKey());
    if (!*alive || !stored)
        co_return;
    // Text that is not JSON parses to an empty object, which holds no tokens, so it ends in the
    // same branch as an incomplete session.
    const auto session = AuthSession::fromJson(QJsonDocument::fromJson(stored->toUtf8()).object());
    if (!session) {
        tvxlog::line(lcBackend, "BackendClient", QStringLiteral("the stored session is unreadable; forgetting it"));
        fireAndForget(SessionStore::remove(storageKey()), "BackendClient");
        co_return;
    }
    _setSession(session, AuthEvent::signedIn);
    // A token that ran out while the app was closed is renewed here, so initialize returns only
    // after the attempt. A session of unknown expiry is left as it is.
    if (_session->expiresWithin(_session->refreshMargin())) {
        try {
            co_await _runRefresh();
        } catch (const BackendError &) {
            // Logged by the refresh; an unreachable backend keeps the session for a later try.
        }
    }
}

QCoro::Task<void> BackendClient::_ensureFreshToken()
{
    if (!_session || !_session->expiresWithin(_session->refreshMargin()))
        co_return;
    try {
        co_await _runRefresh();
    } catch (const BackendError &) {
        // Go on with what we have; the backend answers for itself.
    }
}

QCoro::Task<AuthSession> BackendClient::refreshSession()
{
    co_await _runRefresh();
    if (!_session)
        throw AuthError(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"));
    co_return AuthSession(*_session); // a copy: QCoro 0.8 moves from a co_returned lvalue
}

QCoro::Task<void> BackendClient::_runRefresh()
{
    auto alive = _alive;
    if (_refreshing) {
        // Someone is already refreshing: share the outcome, so one refresh token is used once.
        const bool done = co_await waitWithin(&_refreshGate, &SignalGate::opened, kWaitForOthers);
        if (!*alive)
            throw closedError();
        if (!done)
            throw TransportError(QStringLiteral("The session refresh did not finish."), true);
        // Waiters fail with the very error the first caller got; after a success _refreshFailure
        // is null and they simply return.
        if (_refreshFailure)
            std::rethrow_exception(_refreshFailure);
        co_return;
    }
    if (!_session)
        throw AuthError(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"));

    _refreshing = true;
    // An error is carried here and not thrown on the spot, because the session has to be dealt
    // with and the waiters released first.
    std::exception_ptr failure;
    bool refused = false;
    QString why;
    std::optional<AuthSession> fresh;
    try {
        QJsonObject body;
        body.insert(QLatin1String("refresh_token"), _session->refreshToken);
        const QJsonObject json =
            co_await _auth("POST", QStringLiteral("/token"), "grant_type=refresh_token", body, Credentials::anonymous);
        fresh = AuthSession::fromJson(json);
        // The 500 puts an answer without a session among the server faults: the old session is
        // kept for another try, where a 400 would end it.
        if (!fresh)
            throw AuthError(QStringLiteral("The refresh answer held no session."), 500, QString());
    } catch (const AuthError &e) {
        failure = std::current_exception();
        // A refused refresh token ends the session; a server fault leaves it for another try.
        refused = e.status() >= 400 && e.status() < 500;
        why = e.message();
    } catch (const BackendError &e) {
        failure = std::current_exception();
        why = e.text();
    }
    if (!*alive) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    if (fresh) {
        _setSession(fresh, AuthEvent::tokenRefreshed);
        _persistLater();
    } else if (refused) {
        tvxlog::error(lcBackend, "BackendClient", QStringLiteral("the session could not be refreshed; signing out"),
                      why);
        _setSession(std::nullopt, AuthEvent::signedOut);
        _persistLater();
    } else {
        tvxlog::error(lcBackend, "BackendClient",
                      QStringLiteral("the session could not be refreshed; trying again later"), why);
        // Ten seconds on, _refreshOnTimer tries again if the token is near or past its expiry. If
        // a 401 had forced this refresh early, it only sets the normal time again.
        _scheduleRefresh(kRetryAfterFailure);
    }
    // _setSession runs listeners, and one of them may have closed the client.
    if (!*alive)
        co_return;
    // By now the session is settled, and the outcome is recorded before the gate opens, so waiters
    // find both. With the flag cleared first, a call made from then on can start a new refresh.
    _refreshing = false;
    _refreshFailure = failure;
    _refreshGate.open();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> BackendClient::_refreshOnTimer()
{
    if (!_session)
        co_return;
    if (!_session->expiresWithin(_session->refreshMargin())) {
        // A refresh weeks ahead is reached in several timer runs.
        _scheduleRefresh();
        co_return;
    }
    try {
        co_await _runRefresh();
    } catch (const BackendError &) {
        // Logged and rescheduled by the refresh itself.
    }
}

// --- authentication --------------------------------------------------------------------------

QCoro::Task<QJsonObject> BackendClient::_auth(QByteArray verb, QString path, QByteArray query, QJsonObject body,
                                              Credentials credentials)
{
    // A GET gets a null payload and so no content type; the other verbs send at least {}.
    const QByteArray payload = verb == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    // Sent straight through _send and not _asUser: the refresh itself comes this way and would
    // otherwise end up waiting for its own result.
    const Raw raw =
        co_await _send(verb, _url(QStringLiteral("/auth/v1") + path, query), {}, payload, defaultTimeout, credentials);
    if (!success(raw.status))
        throw authErrorFromAnswer(raw.status, raw.body);
    // An empty body is not JSON, yet no error after a success status; the caller gets an empty
    // object.
    if (raw.body.trimmed().isEmpty())
        co_return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(raw.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw AuthError::withoutMessage(QStringLiteral("The authentication service sent an unreadable answer."),
                                        raw.status);
    co_return doc.object();
}

QCoro::Task<AuthResponse> BackendClient::_takeSessionAnswer(QJsonObject json)
{
    AuthResponse response;
    response.session = AuthSession::fromJson(json);
    if (response.session) {
        response.user = response.session->user;
        // Kept in memory at once; the store may take its time (a keyring may ask the user first).
        _setSession(response.session, AuthEvent::signedIn);
        _persistLater();
    } else {
        // Without a session the answer is the user itself (or holds it under "user").
        response.user = AuthUser::fromJson(json.value(QLatin1String("user")).toObject());
        if (!response.user)
            response.user = AuthUser::fromJson(json);
    }
    co_return response;
}

QCoro::Task<AuthResponse> BackendClient::signInWithPassword(QString email, QString password)
{
    QJsonObject body;
    body.insert(QLatin1String("email"), email);
    body.insert(QLatin1String("password"), password);
    const QJsonObject json =
        co_await _auth("POST", QStringLiteral("/token"), "grant_type=password", body, Credentials::anonymous);
    co_return co_await _takeSessionAnswer(json);
}

QString BackendClient::_newVerifier()
{
    // The size must stay a multiple of 4, since the buffer is filled in whole 32-bit words: 48
    // bytes are 12 words. They become 64 base64url characters with no padding.
    QByteArray random(48, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    return base64Url(random);
}

QString BackendClient::_challengeFor(const QString &verifier)
{
    // Only this hash goes out with the first request. The verifier follows at the code exchange,
    // where the service can hash it and compare, and so tie the two requests together. The 32
    // bytes of the hash give 43 characters.
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

QCoro::Task<AuthResponse> BackendClient::signUp(QString email, QString password, QVariantMap data)
{
    QJsonObject body;
    body.insert(QLatin1String("email"), email);
    body.insert(QLatin1String("password"), password);
    body.insert(QLatin1String("data"), QJsonObject::fromVariantMap(data));
    // The verifier is kept only once the request went through: a failed one leaves nothing behind.
    const QString verifier = _newVerifier();
    body.insert(QLatin1String("code_challenge"), _challengeFor(verifier));
    body.insert(QLatin1String("code_challenge_method"), QStringLiteral("s256"));
    auto alive = _alive;
    const QJsonObject json = co_await _auth("POST", QStringLiteral("/signup"), {}, body, Credentials::anonymous);
    if (!*alive)
        throw closedError();
    _keepVerifier(verifier);
    co_return co_await _takeSessionAnswer(json);
}

QCoro::Task<void> BackendClient::resend(QString email, QString type)
{
    QJsonObject body;
    body.insert(QLatin1String("email"), email);
    body.insert(QLatin1String("type"), type);
    co_await _auth("POST", QStringLiteral("/resend"), {}, body, Credentials::anonymous);
}

QCoro::Task<void> BackendClient::resetPasswordForEmail(QString email, QString redirectTo)
{
    QJsonObject body;
    body.insert(QLatin1String("email"), email);
    const QString verifier = _newVerifier();
    body.insert(QLatin1String("code_challenge"), _challengeFor(verifier));
    body.insert(QLatin1String("code_challenge_method"), QStringLiteral("s256"));
    // Escaped because the target may hold ? and & of its own, which would otherwise be read as
    // parts of this query.
    const QByteArray query =
        redirectTo.isEmpty() ? QByteArray() : QByteArray("redirect_to=") + QUrl::toPercentEncoding(redirectTo);
    auto alive = _alive;
    co_await _auth("POST", QStringLiteral("/recover"), query, body, Credentials::anonymous);
    if (*alive)
        _keepVerifier(verifier);
}

QCoro::Task<AuthSession> BackendClient::exchangeCodeForSession(QString authCode)
{
    auto alive = _alive;
    // The copy in memory comes first; after a restart there is none, and the stored one is read.
    std::optional<QString> verifier = _verifier;
    if (!verifier || verifier->isEmpty())
        verifier = co_await SessionStore::read(_verifierKey());
    if (!*alive)
        throw closedError();
    if (!verifier || verifier->isEmpty())
        throw AuthError(QStringLiteral("PKCE code verifier not found in storage."), 400,
                        QStringLiteral("pkce_verifier_missing"));
    QJsonObject body;
    body.insert(QLatin1String("auth_code"), authCode);
    body.insert(QLatin1String("code_verifier"), *verifier);
    const QJsonObject json =
        co_await _auth("POST", QStringLiteral("/token"), "grant_type=pkce", body, Credentials::anonymous);
    if (!*alive)
        throw closedError();
    // Dropped only once the service has accepted the exchange: a refused one throws before this
    // and leaves the verifier in place.
    _verifier.reset();
    fireAndForget(SessionStore::remove(_verifierKey()), "BackendClient");
    const AuthResponse response = co_await _takeSessionAnswer(json);
    if (!response.session)
        throw AuthError(QStringLiteral("The code exchange returned no session."), 500, QString());
    co_return *response.session;
}

QCoro::Task<AuthUser> BackendClient::updateUser(UserAttributes attributes)
{
    auto alive = _alive;
    co_await _ensureFreshToken();
    if (!*alive)
        throw closedError();
    if (!_session)
        throw AuthError(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"));
    QJsonObject body;
    if (attributes.email)
        body.insert(QLatin1String("email"), *attributes.email);
    if (attributes.password)
        body.insert(QLatin1String("password"), *attributes.password);
    if (attributes.data)
        body.insert(QLatin1String("data"), QJsonObject::fromVariantMap(*attributes.data));
    QString verifier;
    // Only a change of address carries a challenge. After an update of the password or the data
    // alone, verifier stays empty and the one already kept is not replaced.
    if (attributes.email) {
        verifier = _newVerifier();
        body.insert(QLatin1String("code_challenge"), _challengeFor(verifier));
        body.insert(QLatin1String("code_challenge_method"), QStringLiteral("s256"));
    }
    const QJsonObject json = co_await _auth("PUT", QStringLiteral("/user"), {}, body, Credentials::session);
    if (*alive && !verifier.isEmpty())
        _keepVerifier(verifier);
    const auto user = AuthUser::fromJson(json);
    if (!user)
        throw AuthError(QStringLiteral("The user update returned no user."), 500, QString());
    if (*alive && _session) {
        // Built from the session as it is now and not as it was before the request, so tokens
        // refreshed meanwhile are kept. The expiry does not change, so the timer is left alone; a
        // session ended meanwhile is not brought back.
        AuthSession updated = *_session;
        updated.user = *user;
        _session = updated;
        Q_EMIT authStateChanged(AuthEvent::userUpdated);
        _persistLater();
    }
    co_return *user;
}

QCoro::Task<void> BackendClient::signOut()
{
    auto alive = _alive;
    if (_session) {
        try {
            co_await _auth("POST", QStringLiteral("/logout"), "scope=local", QJsonObject(), Credentials::session);
        } catch (const BackendError &e) {
            // The session is forgotten here whatever the service says.
            tvxlog::error(lcBackend, "BackendClient", QStringLiteral("sign-out at the backend failed"), e.text());
        }
    }
    if (!*alive)
        co_return;
    // Done without a session too: listeners still hear of the sign-out, and the entry under the
    // current key is removed.
    _setSession(std::nullopt, AuthEvent::signedOut);
    _persistLater();
    _verifier.reset();
    fireAndForget(SessionStore::remove(_verifierKey()), "BackendClient");
}

// --- tables and views --------------------------------------------------------------------------

QCoro::Task<BackendClient::Raw> BackendClient::_rest(QByteArray verb, RestQuery query, Headers headers, bool withSelect)
{
    const QUrl url = _url(QStringLiteral("/rest/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(query.table())),
                          query.encodedQuery(withSelect));
    // The null body leaves out the content type, and a limit set on the query wins over the
    // default.
    const Raw raw = co_await _asUser(verb, url, headers, {}, query.timeLimit().value_or(defaultTimeout));
    if (!success(raw.status))
        throw restErrorFromAnswer(raw.status, raw.body);
    co_return raw;
}

QCoro::Task<QVariantList> BackendClient::select(RestQuery query)
{
    const Raw raw = co_await _rest("GET", query, oneHeader("Accept", "application/json"), true);
    const QJsonDocument doc = QJsonDocument::fromJson(raw.body);
    if (!doc.isArray())
        throw unexpected(QStringLiteral("not a list of rows"), raw.status);
    co_return doc.array().toVariantList();
}

QCoro::Task<QVariantMap> BackendClient::selectSingle(RestQuery query)
{
    // This Accept type asks PostgREST for one bare object in place of a list. A result of no rows
    // or several comes back as an error status, which _rest throws.
    const Raw raw = co_await _rest("GET", query, oneHeader("Accept", kObjectType), true);
    const QJsonDocument doc = QJsonDocument::fromJson(raw.body);
    if (!doc.isObject())
        throw unexpected(QStringLiteral("not a row"), raw.status);
    co_return doc.object().toVariantMap();
}

QCoro::Task<std::optional<QVariantMap>> BackendClient::selectMaybeSingle(RestQuery query)
{
    // As the official client does for reads: ask for the list and judge its length here, so no row
    // is told apart from an error without parsing error texts.
    const QVariantList rows = co_await select(query);
    if (rows.isEmpty())
        co_return std::nullopt;
    if (rows.size() > 1) {
        // The same code and status PostgREST gives for a single-object request that does not match
        // one row, so callers can handle both alike.
        throw RestError(QStringLiteral("PGRST116"),
                        QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                        QStringLiteral("Results contain %1 rows, %2 requires 1 row")
                            .arg(rows.size())
                            .arg(QLatin1String(kObjectType)),
                        QString(), 406);
    }
    // select does not pass the status on, but throws unless it was a success, so 200 stands in for
    // it.
    if (rows.first().typeId() != QMetaType::QVariantMap)
        throw unexpected(QStringLiteral("not a row"), 200);
    co_return rows.first().toMap();
}

QCoro::Task<qint64> BackendClient::count(RestQuery query)
{
    // HEAD brings the headers without the rows; the total is read from Content-Range.
    const Raw raw = co_await _rest("HEAD", query, oneHeader("Prefer", "count=exact"), true);
    // "0-24/25" or "*/0"
    const QByteArray total = raw.contentRange.mid(raw.contentRange.lastIndexOf('/') + 1).trimmed();
    bool ok = false;
    const qint64 n = total.toLongLong(&ok);
    // Without a slash the whole header would be taken as the number, so a bare 25 has to be
    // refused separately.
    if (!ok || raw.contentRange.indexOf('/') < 0)
        throw unexpected(QStringLiteral("no row count"), raw.status);
    co_return n;
}

QCoro::Task<void> BackendClient::remove(RestQuery query)
{
    // The select part is left out because a minimal answer returns no rows to choose columns from.
    co_await _rest("DELETE", query, oneHeader("Prefer", "return=minimal"), false);
}

// --- functions -------------------------------------------------------------------------------

QCoro::Task<QVariant> BackendClient::rpc(QString name, QVariantMap params, std::chrono::milliseconds limit)
{
    const QUrl url = _url(QStringLiteral("/rest/v1/rpc/") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    const Raw raw =
        co_await _asUser("POST", url, oneHeader("Accept", "application/json"),
                         QJsonDocument(QJsonObject::fromVariantMap(params)).toJson(QJsonDocument::Compact), limit);
    if (!success(raw.status))
        throw restErrorFromAnswer(raw.status, raw.body);
    // An empty answer gives an invalid QVariant and is not treated as broken JSON.
    if (raw.body.trimmed().isEmpty())
        co_return QVariant();
    QJsonParseError error{};
    // Wrapped in a list because a JSON document in Qt holds an object or a list at the top, while
    // a function may answer with a bare true or 5. Just one element is accepted: a body of 1,2
    // would parse as two.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + raw.body + "]", &error);
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1)
        throw unexpected(QStringLiteral("not JSON"), raw.status);
    co_return wrapped.array().first().toVariant();
}

QCoro::Task<FunctionResponse> BackendClient::invoke(QString name, QVariantMap body, std::chrono::milliseconds limit)
{
    const QUrl url = _url(QStringLiteral("/functions/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    const Raw raw = co_await _asUser(
        "POST", url, {}, QJsonDocument(QJsonObject::fromVariantMap(body)).toJson(QJsonDocument::Compact), limit);
    // Decoded before the status is judged, since a FunctionError carries the decoded body to the
    // caller as well.
    const QVariant data = decodeBackendBody(raw.body);
    if (!success(raw.status))
        throw FunctionError(raw.status, data);
    co_return FunctionResponse{raw.status, data};
}
