#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <exception>

// Errors thrown by BackendClient. Services catch them and answer records. text() is the
// description for the log (it never holds a token or the anonymous key); what a user reads is
// errorText().

// The text a user may read about an error, in the interface language: for a backend error one of
// ours (the service cannot be reached, or is unavailable), or the authentication service's
// refusal of what the user sent (a 4xx with its own message, such as wrong credentials). Any
// other exception by its own text. The backend's words and the HTTP status go to the log only:
// see errorDetail().
[[nodiscard]] QString errorText(const std::exception &e);
// The whole story for the log: the error's text and, for an HTTP failure, its status.
[[nodiscard]] QString errorDetail(const std::exception &e);

class BackendError : public std::exception {
public:
    explicit BackendError(QString text);
    [[nodiscard]] const char *what() const noexcept override { return _utf8.constData(); }
    [[nodiscard]] QString text() const { return _text; }

private:
    QString _text;
    QByteArray _utf8;
};

// A refusal of the authentication service (/auth/v1). `message` is the service's own text
// ("Invalid login credentials"); `code` its machine code ("invalid_credentials"), may be empty.
// Status 0: the client refused before sending (e.g. no session for a call that needs one).
class AuthError final : public BackendError {
public:
    AuthError(QString message, int status, QString code);
    // An answer that carried no message of the service's own.
    [[nodiscard]] static AuthError withoutMessage(QString message, int status);
    // A 4xx refusal in the service's own words, fit to show the user.
    [[nodiscard]] bool isRefusal() const { return _status >= 400 && _status < 500 && !_generic; }
    [[nodiscard]] QString message() const { return _message; }
    [[nodiscard]] int status() const { return _status; }
    [[nodiscard]] QString code() const { return _code; }

private:
    QString _message;
    int _status;
    QString _code;
    bool _generic = false;
};

// A refusal of the REST interface (/rest/v1): the database's error body, plus the HTTP status.
// Also thrown when an answer cannot be read as what was asked for (code "PGRST_CLIENT").
class RestError final : public BackendError {
public:
    RestError(QString code, QString message, QString details, QString hint, int status);
    [[nodiscard]] QString code() const { return _code; }
    [[nodiscard]] QString message() const { return _message; }
    [[nodiscard]] QString details() const { return _details; }
    [[nodiscard]] QString hint() const { return _hint; }
    [[nodiscard]] int status() const { return _status; }

private:
    QString _code, _message, _details, _hint;
    int _status;
};

// A server-side function answered with a status outside 2xx. `body` is the decoded answer:
// a QVariantMap/QVariantList for JSON, a QString for anything else, null when empty.
class FunctionError final : public BackendError {
public:
    FunctionError(int status, QVariant body);
    [[nodiscard]] int status() const { return _status; }
    [[nodiscard]] QVariant body() const { return _body; }

private:
    int _status;
    QVariant _body;
};

// No HTTP answer: the time limit ran out, or the network failed.
class TransportError final : public BackendError {
public:
    TransportError(QString text, bool timedOut);
    [[nodiscard]] bool timedOut() const { return _timedOut; }

private:
    bool _timedOut;
};

// Reading the backend's answers. Pure, so the fuzz targets build them alone.
// A JSON value in its text form (numbers and booleans too); empty for anything else.
[[nodiscard]] QString backendText(const QJsonValue &value);
// JSON, or the text itself for anything else; null when empty.
[[nodiscard]] QVariant decodeBackendBody(const QByteArray &body);
// The error an answer of the authentication service, or of the REST interface, stands for.
[[nodiscard]] AuthError authErrorFromAnswer(int status, const QByteArray &body);
[[nodiscard]] RestError restErrorFromAnswer(int status, const QByteArray &body);
