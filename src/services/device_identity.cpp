/*
 * Resolves one identifier for this machine and keeps it for the rest of the run. The first caller
 * of resolve() runs _resolve(), which goes through the possible sources in order and takes the
 * first usable answer. Callers that arrive meanwhile wait on a gate in the shared state, then read
 * the same identity or rethrow the same failure. The host handler sits in that state too and has
 * to be set before the first resolve(), because a cached identity is returned without asking it.
 */
#include "services/device_identity.h"

#include "core/log.h"
#include "backend/secure_store.h"
#include "core/signal_gate.h"
#include "core/wait_within.h"
#include "platform/device_platform.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>
#include <stdexcept>

namespace {

// The fields are plain and unlocked, so the coroutines using them have to run on one thread; a
// switch between callers then happens only at a co_await.
struct Shared {
    std::optional<DeviceIdentity> identity;
    bool computing = false;
    std::exception_ptr failure; // of the computation the waiters shared
    SignalGate gate;
    DeviceIdentityChannel::Handler handler;
};

Shared &shared()
{
    static Shared *s = new Shared; // lives for the run; never destroyed under a waiting coroutine
    return *s;
}

// Longer than every step of the computation together (host, ioreg, two secure-store calls that
// may each wait for the user to answer a keychain prompt).
constexpr auto kWaitForFirstCaller = SecureStore::answerLimit * 2 + std::chrono::minutes(1);

} // namespace

QString DeviceIdentity::toString() const
{
    const QString shortId = deviceId.size() > 8 ? deviceId.left(8) + QStringLiteral("…") : deviceId;
    return QStringLiteral("DeviceIdentity(") + deviceType + QStringLiteral(", source=") + source
        + QStringLiteral(", id=") + shortId + QStringLiteral(")");
}

// --- host channel ----------------------------------------------------------------------------

DeviceChannelHostError::DeviceChannelHostError(QString code, QString message)
    : _code(std::move(code))
    , _message(std::move(message))
    , _what((QStringLiteral("device identity host error ") + _code + QStringLiteral(": ") + _message).toUtf8())
{}

void DeviceIdentityChannel::setHandler(Handler handler)
{
    shared().handler = std::move(handler);
}

QCoro::Task<QVariant> DeviceIdentityChannel::invokeMethod(QString method)
{
    // The copy in the coroutine frame keeps the callable and its captures alive if setHandler()
    // replaces the handler during the await.
    const Handler handler = shared().handler;
    if (!handler)
        throw DeviceChannelMissingHandler();
    co_return co_await handler(method);
}

// --- provider --------------------------------------------------------------------------------

void DeviceIdentityProvider::resetForTesting()
{
    shared().identity.reset();
    shared().failure = nullptr;
}

QCoro::Task<DeviceIdentity> DeviceIdentityProvider::resolve()
{
    // Copies on the way out: QCoro 0.8 moves from a co_returned lvalue, which would empty the cache.
    Shared &s = shared();
    if (s.identity)
        co_return DeviceIdentity(*s.identity);
    // No co_await lies between this test and setting the flag, so two callers can't both start a
    // computation.
    if (s.computing) {
        const bool done = co_await waitWithin(&s.gate, &SignalGate::opened, kWaitForFirstCaller);
        if (s.identity)
            co_return DeviceIdentity(*s.identity);
        if (done && s.failure)
            std::rethrow_exception(s.failure);
        throw std::runtime_error("the device identity could not be resolved");
    }
    s.computing = true;
    // A failure is not cached like an identity: the next caller after it gets here and computes
    // again.
    s.failure = nullptr;
    try {
        const DeviceIdentity identity = co_await _resolve();
        s.identity = identity;
        tvxlog::line(lcServices, "DeviceIdentityProvider", QStringLiteral("resolved ") + identity.toString());
    } catch (...) {
        // Held back until the flag is cleared and the gate opened; leaving here at once would make
        // later callers wait for a computation that has ended.
        s.failure = std::current_exception();
    }
    s.computing = false;
    s.gate.open();
    if (s.failure)
        std::rethrow_exception(s.failure);
    co_return DeviceIdentity(*s.identity);
}

QCoro::Task<QString> DeviceIdentityProvider::_displayName()
{
    co_return DevicePlatform::displayName();
}

QCoro::Task<DeviceIdentity> DeviceIdentityProvider::_resolve()
{
    const QString name = co_await _displayName();
    const QString type = DevicePlatform::deviceType();
    const auto identity = [&](QString id, const char *source) {
        return DeviceIdentity{std::move(id), name, type, QString::fromUtf8(source)};
    };

    // 1. The host application's own id. Other failures than these two end the resolution.
    try {
        const QVariant answer = co_await DeviceIdentityChannel::invokeMethod(QStringLiteral("getDeviceId"));
        if (answer.typeId() == QMetaType::QString && !answer.toString().trimmed().isEmpty())
            co_return identity(answer.toString().trimmed(), "native");
    } catch (const DeviceChannelMissingHandler &) {
    } catch (const DeviceChannelHostError &) {}

    // 2. The hardware id, hashed: the same after a reinstall, and the raw id never leaves the machine.
    try {
        const std::optional<QString> hardware = co_await DevicePlatform::hardwareId();
        // Trimming only serves the blank test. The untrimmed text is hashed, so trimming it too
        // would change the id of a machine whose hardware id carries spaces.
        if (hardware && !hardware->trimmed().isEmpty())
            co_return identity(hashDeviceId(*hardware), "hardware-uuid");
    } catch (...) {}

    // 3. A random id kept in the secure store.
    const SecureStore::ReadResult stored = co_await SecureStore::read(QString::fromUtf8(secureStoreKey));
    if (stored.status == SecureStore::Status::ok && !stored.value.trimmed().isEmpty())
        co_return identity(stored.value.trimmed(), "secure-storage");
    // A blank stored value is replaced here as well. The fresh id is used only if the write
    // succeeds; otherwise step 4 makes another one and marks it as lasting for this run.
    if (stored.status != SecureStore::Status::unavailable) {
        const QString fresh = generateUuidV4();
        const QString error = co_await SecureStore::write(QString::fromUtf8(secureStoreKey), fresh);
        if (error.isEmpty())
            co_return identity(fresh, "secure-storage (new)");
    }

    // 4. No store: an id for this run only.
    co_return identity(generateUuidV4(), "random-per-session (storage unavailable)");
}

QString DeviceIdentityProvider::hashDeviceId(const QString &raw)
{
    return QString::fromLatin1(QCryptographicHash::hash(raw.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString DeviceIdentityProvider::generateUuidV4()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<quint8, 16> bytes{};
    // Each word yields four bytes, lowest first: byte 5 is word 1 shifted right by 8.
    for (int i = 0; i < 16; ++i)
        bytes[i] = quint8(words[i / 4] >> (8 * (i % 4)));
    // Version 4 goes in the high half of byte 6 (0xAB becomes 0x4B), the variant in the top two
    // bits of byte 8 (0xFF becomes 0xBF).
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.data()), 16).toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
        + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}
