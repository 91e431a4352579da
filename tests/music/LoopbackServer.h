/*
 * Serves canned HTTP replies on the loopback interface at a port the system picks, so artwork
 * downloads in tests can be pointed at url(path) and made to succeed, fail, stall or overflow per
 * path. Each accepted socket buffers bytes until the blank line ending the headers, takes the path
 * from the request line, counts it, then answers by that path's route; unrouted paths get 404.
 * Sockets of held routes wait in a list until release() answers them all with 200. Routes must be
 * set before the request arrives, since each request looks its route up once.
 */
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace tavrenhold::test {

// A small HTTP server on 127.0.0.1 for artwork downloads: each path answers as the test set it up,
// and every request is counted by path.
class LoopbackServer final : public QTcpServer {
public:
    // ok sends the route body with 200, notFound 404 with "missing", empty 200 with no body, drop
    // aborts without a reply, oversized sends 9 × 1024 × 1024 = 9,437,184 bytes of 'x', hold parks
    // the socket.
    enum class Mode { ok, notFound, empty, drop, oversized, hold };
    struct Route {
        Mode mode = Mode::ok;
        QByteArray body;
    };

    LoopbackServer()
    {
        // Port 0 asks the system for a free port, which url() reads back through serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several queued connections, so the queue is
            // drained in a loop.
            while (QTcpSocket *socket = nextPendingConnection())
                accept(socket);
        });
    }

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path)); }
    // A second call for the same path replaces the earlier route.
    void route(const QString &path, Mode mode, QByteArray body = {}) { m_routes.insert(path, {mode, std::move(body)}); }
    // A path never requested reads 0.
    [[nodiscard]] int requests(const QString &path) const { return m_counts.value(path); }
    [[nodiscard]] int held() const { return int(m_held.size()); }
    // Answers every held request with its body.
    void release()
    {
        // std::exchange empties the list before answering, and the QPointer is null for a socket
        // already deleted after its peer left.
        for (auto &[socket, body] : std::exchange(m_held, {}))
            if (socket)
                answer(socket, 200, body);
    }

private:
    void accept(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Bytes pile up per socket across readyRead calls; any request body after the headers
            // is ignored.
            QByteArray &buffer = m_buffers[socket];
            buffer += socket->readAll();
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The request line "GET /a.png HTTP/1.1" splits on spaces into three parts, the second
            // being the path.
            const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
            m_buffers.remove(socket);
            const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
            m_counts[path] += 1;
            // Unrouted paths are still counted before their 404.
            const Route route = m_routes.value(path, Route{Mode::notFound, {}});
            switch (route.mode) {
            case Mode::ok: answer(socket, 200, route.body); break;
            case Mode::notFound: answer(socket, 404, "missing"); break;
            case Mode::empty: answer(socket, 200, {}); break;
            case Mode::drop: socket->abort(); break;
            case Mode::oversized: answer(socket, 200, QByteArray(9 * 1024 * 1024, 'x')); break;
            case Mode::hold: m_held.append({QPointer(socket), route.body}); break;
            }
        });
    }
    static void answer(QTcpSocket *socket, int status, const QByteArray &body)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found")
                          + "\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n";
        socket->write(head + body);
        // The write is queued first, so the close waits for it to go out; the disconnect then
        // triggers deleteLater.
        socket->disconnectFromHost();
    }

    QHash<QString, Route> m_routes;
    QHash<QString, int> m_counts;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // QPointer lets release() skip sockets deleted while held.
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held;
};

} // namespace tavrenhold::test
