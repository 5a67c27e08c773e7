/*
 * Runs the development service as a child process for the life of the object and talks to it over
 * HTTP. The constructor blocks until the service has printed its address and anon key, or gives up
 * and leaves the address empty. The helpers at the end all go through control, which blocks on a
 * local event loop and answers an empty document on failure, so they then return 0 or an empty
 * list instead of an error.
 */
#include "devserver_fixture.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>

namespace {
constexpr int kStartLimitMs = 10000;
constexpr int kControlLimitMs = 10000;
const QString kListening = QStringLiteral("devserver: listening on ");
const QString kAnonKey = QStringLiteral("devserver: anon key ");
const QString kNamespace = QStringLiteral("devserver: openvpn namespace ");
} // namespace

DevServer::DevServer(const QStringList &extraArgs)
{
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        python = QStringLiteral("python3");
    // Error output goes to a file: a pipe nobody drains could fill up and stall the service.
    _process.setStandardErrorFile(_dir.filePath(QStringLiteral("stderr.log")));
    // Port 0 asks for any free port, so the real address has to be read from the listening line
    // below.
    _process.start(python,
                   QStringList{QStringLiteral(TARVOLIX_SOURCE_DIR "/devserver"), QStringLiteral("--port"),
                               QStringLiteral("0"), QStringLiteral("--control")}
                       + extraArgs);

    QDeadlineTimer deadline(kStartLimitMs);
    QByteArray pending;
    bool listening = false;
    // A process that exits or cannot start ends the wait at once instead of using up the whole
    // limit.
    while (!deadline.hasExpired() && _process.state() != QProcess::NotRunning) {
        // Buffered lines are taken before waiting, since waitForReadyRead only reports new output.
        // A wake-up with half a line just goes round again.
        if (!_process.canReadLine() && !_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            continue;
        while (_process.canReadLine()) {
            const QString line = QString::fromUtf8(_process.readLine()).trimmed();
            if (line.startsWith(kListening)) {
                _siteUrl = line.mid(kListening.size());
                listening = true;
            } else if (line.startsWith(kNamespace)) {
                _openvpnNamespace = line.mid(kNamespace.size());
            } else if (line.startsWith(kAnonKey)) {
                _anonKey = line.mid(kAnonKey.size());
            }
        }
        // The address and the key are both required, in either order; the namespace line is not
        // waited for.
        if (listening && !_anonKey.isEmpty())
            break;
    }
    // An address without a key is a failed start too, so the address is dropped again.
    if (!listening || _anonKey.isEmpty()) {
        _siteUrl.clear();
        qWarning().noquote() << "DevServer: the development service did not start —" << errorOutput();
    }
}

DevServer::~DevServer()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    // The service gets five seconds to stop by itself before it is killed; the second wait lets
    // the killed process end before _process is destroyed.
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        qWarning() << "DevServer: the development service ignored SIGTERM; killing it";
        _process.kill();
        _process.waitForFinished(2000);
    }
}

QString DevServer::errorOutput() const
{
    QFile file(_dir.filePath(QStringLiteral("stderr.log")));
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    return text.isEmpty() ? QStringLiteral("(no error output; exit code %1)").arg(_process.exitCode()) : text;
}

// Sends one request and waits for its answer. No service, a timeout or a status outside 200 to 299
// is logged and gives a null document, whose object() and array() are empty, so callers can read
// it unchecked.
QJsonDocument DevServer::control(const QString &method, const QString &path, const QJsonObject &body)
{
    if (!isReady()) {
        qWarning() << "DevServer: control call without a running service:" << method << path;
        return {};
    }
    // A short name such as "reset" becomes /__control/reset; a path with a leading slash is used
    // as it stands.
    const QString fullPath = path.startsWith(u'/') ? path : QStringLiteral("/__control/") + path;
    QNetworkRequest request(QUrl(_siteUrl + fullPath));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(kControlLimitMs);
    // GET goes out without a body; other methods send the object, as {} when it is empty.
    const QByteArray payload =
        method == QLatin1String("GET") ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = _network.sendCustomRequest(request, method.toLatin1(), payload);

    // The reply only advances while events are processed, hence a loop of its own; other timers
    // and slots may run during the call.
    QEventLoop loop;
    // The transfer timeout starts again whenever data moves; this timer bounds the whole wait.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(kControlLimitMs);
    loop.exec();

    if (!reply->isFinished()) {
        reply->abort();
        reply->deleteLater();
        qWarning() << "DevServer: control call timed out:" << method << fullPath;
        return {};
    }
    // A request that failed before any HTTP answer has no status and reads as 0, so network errors
    // are caught by the range check too.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    if (status < 200 || status > 299) {
        qWarning().noquote() << "DevServer: control call" << method << fullPath << "answered" << status << "—"
                             << QString::fromUtf8(answer);
        return {};
    }
    return QJsonDocument::fromJson(answer);
}

void DevServer::reset()
{
    control(QStringLiteral("POST"), QStringLiteral("reset"));
}

// Returns the id that removeFault takes, or 0 when the call failed.
int DevServer::fault(const QJsonObject &rule)
{
    return control(QStringLiteral("POST"), QStringLiteral("fault"), rule).object().value(QLatin1String("id")).toInt();
}

void DevServer::removeFault(int id)
{
    control(QStringLiteral("POST"), QStringLiteral("remove-fault"), QJsonObject{{QStringLiteral("id"), id}});
}

void DevServer::clearFaults()
{
    control(QStringLiteral("POST"), QStringLiteral("clear-faults"));
}

QJsonArray DevServer::outbox()
{
    return control(QStringLiteral("GET"), QStringLiteral("outbox")).array();
}

QJsonArray DevServer::calls()
{
    return control(QStringLiteral("GET"), QStringLiteral("calls")).array();
}

// Compares the route exactly and keeps the order in which calls() lists them.
QList<QJsonObject> DevServer::callsTo(const QString &route)
{
    QList<QJsonObject> out;
    for (const QJsonValue &call : calls())
        if (call.toObject().value(QLatin1String("route")).toString() == route)
            out.append(call.toObject());
    return out;
}

void DevServer::clearCalls()
{
    control(QStringLiteral("POST"), QStringLiteral("clear-calls"));
}

void DevServer::set(const QString &table, const QJsonObject &match, const QJsonObject &values)
{
    control(QStringLiteral("POST"), QStringLiteral("set"),
            QJsonObject{{QStringLiteral("table"), table},
                        {QStringLiteral("match"), match},
                        {QStringLiteral("values"), values}});
}
