#include "FakeHttpServer.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace tavrenhold::test {

bool FakeHttpServer::Request::has(const QByteArray &name) const
{
    // Names compare case-insensitively, so "content-type" finds a "Content-Type" header.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray FakeHttpServer::Request::header(const QByteArray &name) const
{
    // With a repeated header the first value wins; a missing one gives an empty array, like an
    // empty value.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QList<QByteArray> FakeHttpServer::Request::headerNames() const
{
    QList<QByteArray> names;
    for (const auto &h : headers)
        names << h.first.toLower();
    return names;
}

FakeHttpServer::Tls FakeHttpServer::makeCertificate(const QString &folder)
{
    Tls tls{folder + QStringLiteral("/cert.pem"), folder + QStringLiteral("/key.pem")};
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tls.keyFile, "-out", tls.certificateFile,
                   "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    // A missing openssl, a minute's timeout or a non-zero exit all give a Tls with empty paths.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return {};
    return tls;
}

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent), m_server(std::make_unique<QTcpServer>()) {}

FakeHttpServer::FakeHttpServer(const Tls &tls, QObject *parent) : QObject(parent), m_tls(true)
{
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QFile cert(tls.certificateFile), key(tls.keyFile);
    // If either file cannot be read, the server is still configured, only without a certificate or
    // key.
    if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
        config.setLocalCertificate(QSslCertificate(cert.readAll(), QSsl::Pem));
        config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
    }
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    m_server = std::move(server);
}

FakeHttpServer::~FakeHttpServer() = default;

bool FakeHttpServer::listen()
{
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &FakeHttpServer::accept);
    // Port 0 lets the system pick a free port; port() reads it back.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeHttpServer::port() const { return m_server->serverPort(); }

QString FakeHttpServer::origin() const
{
    return (m_tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) + QString::number(port());
}

void FakeHttpServer::on(const QByteArray &path, Answer answer) { m_answers[path] = {std::move(answer)}; }

void FakeHttpServer::on(const QByteArray &path, QList<Answer> answers) { m_answers[path] = std::move(answers); }

void FakeHttpServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // Sockets are children of the server, so they go with it; each also deletes itself once
        // disconnected.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came before readyRead was connected would not raise it again, so they are
        // served now.
        if (socket->bytesAvailable() > 0)
            serve(socket);
    }
}

FakeHttpServer::Answer FakeHttpServer::answerFor(const Request &request)
{
    // A handler that returns nullopt falls through to the per-path answers.
    if (m_handler)
        if (auto answer = m_handler(request))
            return *answer;
    auto it = m_answers.find(request.path());
    if (it == m_answers.end() || it->isEmpty())
        return Answer{404, "not found"};
    // The first of several queued answers is taken out; the last one stays. Queuing 503 then 200
    // gives 503 once, then 200 every time.
    if (it->size() > 1)
        return it->takeFirst();
    return it->first();
}

void FakeHttpServer::serve(QTcpSocket *socket)
{
    // Only the first request on a connection is served; later bytes are ignored.
    if (socket->property("served").toBool())
        return;
    // The partial request is kept on the socket itself between readyRead calls.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Lines were split on \n, so a trailing \r is cut; lines without a colon, or starting with
        // one, are skipped.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        // A later Content-Length overrides an earlier one; a value that does not parse counts as
        // 0.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // The whole body is needed: a head ending at 40 plus the 4 separator bytes plus length 10
    // needs 54 bytes.
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    socket->setProperty("served", true);
    m_requests.append(request);
    const Answer answer = answerFor(request);
    // Emitted after the request is recorded, so a slot finds it in requests(), but before any
    // reply is written.
    Q_EMIT requestReceived();
    if (answer.hang)
        return;
    if (answer.garbage) {
        socket->write("SSH-2.0-not-http\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // The reason phrase is always "Status"; Content-Length and Connection come after the answer's
    // own headers.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
    for (const auto &h : answer.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += answer.body;
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace tavrenhold::test
