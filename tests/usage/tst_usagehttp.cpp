// labels: unit
// The shared request operation against fake servers on 127.0.0.1 (statuses, web pages, time-out,
// redirects that must not carry credentials, header injection, TLS trusted through caFile), the
// JSON readers, the query builder, the Cookie header and the endpoints file.
#include "usage/UsageEndpoints.h"
#include "usage/UsageHTTP.h"

#include "fakes/FakeHttpServer.h"
#include "fakes/ManualClock.h"
#include "UsageTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include <zlib.h>

using namespace tavrenhold;
using namespace std::chrono_literals;
using tavrenhold::test::FakeHttpServer;
using tavrenhold::test::ManualClock;
using Answer = FakeHttpServer::Answer;

using Pairs = QList<QPair<QString, QString>>;
// Tests the shared request call UsageHTTP::data against local servers, FakeHttpServer for scripted
// answers and StreamingServer for bodies too large to script, then the JSON readers, the query and
// Cookie builders and the endpoints file parser, which are called directly. get sends a request
// carrying every credential header to the main server and waits for the result through finish; a
// clock or cancel token, when a test needs one, goes into the options argument. Both shared
// servers live for the whole run and only their request logs are cleared in init, so each test
// registers the paths it uses and counts only its own requests. TLS tests make servers of their
// own from a certificate written into the temporary directory. These metatype declarations let the
// data rows carry answers and optional values.
Q_DECLARE_METATYPE(FakeHttpServer::Answer)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QDateTime>)

namespace {

using DataResult = Result<QByteArray, UsageFailure>;

QJsonValue jsonOf(const QByteArray &text)
{
    // A one-element array lets scalars through QJsonDocument.
    return QJsonDocument::fromJson("[" + text + "]").array().first();
}

// The request a client would send, with every credential header a vendor gets.
QNetworkRequest credentialRequest(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Cookie", "sessionKey=sk-secret");
    request.setRawHeader("Authorization", "Bearer token-secret");
    request.setRawHeader("ChatGPT-Account-Id", "acct-secret");
    request.setRawHeader("x-xai-token-auth", "xai-grok-cli");
    // Referer is treated as a credential here: it is in the list that a cross-origin redirect must
    // drop.
    request.setRawHeader("Referer", "https://example.invalid/usage");
    // Accept and User-Agent are not credentials; otherOriginRedirectDropsCredentials checks that
    // both survive the redirect.
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", UsageHTTP::browserUserAgent.toUtf8());
    return request;
}

// A vendor on 127.0.0.1 that answers every request with `head`, then `size` bytes of body written
// as the socket takes them (raw, or as chunks of chunked encoding), and then closes the
// connection or holds it open for ever. Counts what it has written.
class StreamingServer : public QObject {
public:
    // Status line and headers, blank line included, written unchanged before the body.
    QByteArray head;
    // Body bytes to send on each connection; zero sends only the head.
    qint64 size = 0;
    // When set, each piece goes out as a chunk with its size in hex, and closing writes the last,
    // empty chunk first.
    bool chunked = false;
    // When not set, the connection stays open once the body is sent, so only the client can end
    // the request.
    bool close = false;
    // Body bytes written over all connections, not counting chunk framing; bodyBound bounds it to
    // show the client stopped early.
    qint64 written = 0;

    bool listen()
    {
        // Each socket is parented to this object, so it lives as long as the StreamingServer.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Answers once per connection, when a read contains the end of the request
                    // headers; the answered property keeps later reads from sending a second
                    // answer.
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(head);
                    pump(socket);
                });
                // Each finished write pumps the next piece, so the body flows as fast as the
                // client reads it.
                connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { pump(socket); });
            }
        });
        // Port 0 lets the system pick a free port, which url() reads back.
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    [[nodiscard]] QString url() const { return QStringLiteral("http://127.0.0.1:%1/usage").arg(m_server.serverPort()); }

private:
    // Adds a 64 KiB piece only while at most 256 KiB wait in the socket, so this server's memory
    // stays small even for bodies past the bound; the socket's sent property records progress, so
    // a 3 MiB body goes out as 48 pieces.
    void pump(QTcpSocket *socket)
    {
        if (!socket->property("answered").toBool() || socket->bytesToWrite() > 256 * 1024)
            return;
        const qint64 left = size - socket->property("sent").toLongLong();
        // With the whole body sent, a closing server writes the empty chunk if chunked and
        // disconnects, once; otherwise the connection is left open.
        if (left <= 0) {
            if (close && !socket->property("closed").toBool()) {
                socket->setProperty("closed", true);
                if (chunked)
                    socket->write("0\r\n\r\n");
                socket->disconnectFromHost();
            }
            return;
        }
        const qint64 n = std::min<qint64>(left, 64 * 1024);
        const QByteArray piece(n, 'a');
        socket->write(chunked ? QByteArray::number(n, 16) + "\r\n" + piece + "\r\n" : piece);
        socket->setProperty("sent", socket->property("sent").toLongLong() + n);
        written += n;
    }
    QTcpServer m_server;
};

// A gzip file of `megabytes` MiB of spaces, about 1 KiB on the wire for each MiB. Every MiB is one
// self-contained piece of deflate data (compressed once, then repeated), so a gigabyte is made in
// milliseconds.
QByteArray gzipOfSpaces(int megabytes)
{
    const QByteArray mebibyte(1024 * 1024, ' ');
    z_stream stream{};
    // Negative window bits give raw deflate with no zlib wrapper, so the output can sit inside a
    // hand-built gzip member; the run-length strategy suits a block of one repeated byte.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_RLE) != Z_OK)
        return {};
    // run returns only the bytes deflate wrote into this buffer; at about 1 KiB per MiB, one MiB
    // fits easily.
    QByteArray piece(64 * 1024, '\0');
    const auto run = [&](const QByteArray &in, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        stream.avail_in = uInt(in.size());
        stream.next_out = reinterpret_cast<Bytef *>(piece.data());
        stream.avail_out = uInt(piece.size());
        deflate(&stream, flush);
        return piece.left(piece.size() - qsizetype(stream.avail_out));
    };
    // A full flush leaves the compressor as it started: the next MiB would come out the same.
    const QByteArray block = run(mebibyte, Z_FULL_FLUSH);
    // Finishing with no further input adds only the closing bytes of the stream.
    const QByteArray end = run({}, Z_FINISH);
    deflateEnd(&stream);

    // The checksum must cover all the uncompressed text: crc32_combine extends it by one MiB per
    // repeated block instead of checksumming up to a gigabyte.
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(mebibyte.constData()), uInt(mebibyte.size()));
    const uLong blockCrc = crc;
    // The ten-byte member header opens the output; the reserve covers header, blocks, end and the
    // eight-byte trailer.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out.reserve(10 + block.size() * megabytes + end.size() + 8);
    out += block;
    for (int i = 1; i < megabytes; ++i) {
        out += block;
        crc = crc32_combine(crc, blockCrc, z_off_t(mebibyte.size()));
    }
    out += end;
    // The trailer's length field is 32 bits, so only the low 32 bits are kept; 1024 MiB is 2^30
    // bytes and fits.
    const quint32 size = quint32(quint64(megabytes) * quint64(mebibyte.size()));
    // The CRC and then the length go out low byte first, as the gzip trailer requires.
    for (const quint32 word : {quint32(crc), size})
        for (int shift = 0; shift < 32; shift += 8)
            out += char((word >> shift) & 0xff);
    return out;
}

// The most memory this process has held at once, in KiB; reset by resetPeakMemory().
qint64 peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads as the VmHWM label, spaces, a number and a unit; trimming after the label and
    // taking the first word leaves the number. Gives -1 when the file or the line is missing.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
bool resetPeakMemory()
{
    // True only when the file opens and its one byte is written; compressedAnswer skips its memory
    // check when this fails.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The headers credentialRequest sets that must not reach another origin; Accept and User-Agent are
// left out because they must.
const QList<QByteArray> credentialHeaders{"cookie", "authorization", "chatgpt-account-id", "x-xai-token-auth", "referer"};

} // namespace

class UsageHttpTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager m_network;
    // Started once in initTestCase and kept across tests; only its request log is cleared in init.
    FakeHttpServer m_server;
    FakeHttpServer m_other; // a second origin: another port
    // Holds the generated certificates and the endpoints files the tests write.
    QTemporaryDir m_dir;

    // Defaults to Anthropic, which fixes the vendor name in status's expected texts.
    DataResult get(const QString &path, UsageVendor vendor = UsageVendor::anthropic)
    {
        return tavrenhold::test::finish(UsageHTTP::data(credentialRequest(m_server.origin() + path), vendor, {m_network}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        QVERIFY(m_other.listen());
        QVERIFY(m_dir.isValid());
    }
    void init()
    {
        m_server.clearRequests();
        m_other.clearRequests();
    }

    void status_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QVariant>("expected"); // QByteArray body, or the error text
        // The signed-out text names the vendor, Anthropic being get's default.
        const QString signedOut = QStringLiteral("Anthropic session expired. Sign in again in Settings \u203A AI Usage.");
        QTest::newRow("200 json") << Answer::json(R"({"a":1})") << QVariant(QByteArray(R"({"a":1})"));
        QTest::newRow("204 empty") << Answer{204, {}} << QVariant(QByteArray());
        // A body of only blanks is passed through as it is, not taken for a web page or an error.
        QTest::newRow("only blanks") << Answer{200, " \t\r\n"} << QVariant(QByteArray(" \t\r\n"));
        // 403 counts as signed out even when its body is JSON.
        QTest::newRow("403 with json") << Answer::json(R"({"error":"x"})", 403) << QVariant(signedOut);
        QTest::newRow("401") << Answer{401, {}} << QVariant(signedOut);
        QTest::newRow("404") << Answer{404, "{}"} << QVariant(QStringLiteral("Anthropic usage returned HTTP 404."));
        QTest::newRow("500") << Answer{500, {}} << QVariant(QStringLiteral("Anthropic usage returned HTTP 500."));
        // Leading blanks are skipped before looking at the first character, so this HTML still
        // counts as a signed-out web page.
        QTest::newRow("web page after blanks") << Answer{200, "\n  <!doctype html><html></html>"} << QVariant(signedOut);
        QTest::newRow("json after blanks") << Answer{200, "  {\"a\":1}"} << QVariant(QByteArray("  {\"a\":1}"));
        // A byte-order mark ahead of the angle bracket keeps the body from counting as a web page,
        // so it is passed on whole.
        QTest::newRow("byte-order mark then <")
            << Answer{200, "\xEF\xBB\xBF<html>"} << QVariant(QByteArray("\xEF\xBB\xBF<html>"));
        // A redirect status with no Location is reported as its HTTP status.
        QTest::newRow("redirect without address")
            << Answer{302, {}} << QVariant(QStringLiteral("Anthropic usage returned HTTP 302."));
        // An answer that is not HTTP at all, per the row name, surfaces as a lost connection.
        QTest::newRow("not HTTP") << Answer{200, {}, {}, false, true}
                                  << QVariant(QStringLiteral("The network connection was lost."));
    }
    void status()
    {
        QFETCH(Answer, answer);
        QFETCH(QVariant, expected);
        m_server.on("/status", answer);
        const DataResult result = get(QStringLiteral("/status"));
        // The type of the expected column picks the branch: a byte array is the success body, a
        // string the failure text.
        if (expected.typeId() == QMetaType::QByteArray) {
            QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : describe(result.error())));
            QCOMPARE(result.value(), expected.toByteArray());
        } else {
            QVERIFY(!result.ok());
            QCOMPARE(describe(result.error()), expected.toString());
        }
    }

    void timeOut()
    {
        // Whatever the caller set, the request gives up after 20 s on the injected clock, with our
        // own text rather than a silent cancellation.
        m_server.on("/slow", Answer{200, {}, {}, true});
        ManualClock clock;
        QNetworkRequest request = credentialRequest(m_server.origin() + "/slow");
        request.setTransferTimeout(60000);
        auto task = UsageHTTP::data(request, UsageVendor::openai, {m_network, clock});
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 1, 10000);
        clock.advance(19999ms);
        QVERIFY(!task.isReady());
        clock.advance(1ms);
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
        const DataResult result = tavrenhold::test::finish(std::move(task));
        QVERIFY(!result.ok());
        // A time-out is a transport error with its own fixed text, unlike the cancellation below.
        QCOMPARE(result.error(), UsageFailure(UsageTransportError{QStringLiteral("The request timed out.")}));
    }

    void cancellation()
    {
        m_server.on("/slow", Answer{200, {}, {}, true});
        ManualClock clock;
        CancelToken token;
        auto task =
            UsageHTTP::data(credentialRequest(m_server.origin() + "/slow"), UsageVendor::openai, {m_network, clock, token});
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 1, 10000);
        // Cancelled only after the server has the request, so the token must stop a request
        // already under way.
        token.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
        const DataResult result = tavrenhold::test::finish(std::move(task));
        QVERIFY(!result.ok());
        QVERIFY(isCancellation(result.error()));
        QCOMPARE(clock.sleepers(), 0); // the time-out watch ended with the request
    }

    void sameOriginRedirectKeepsRequest()
    {
        // A redirect within the same origin keeps every header, credentials included.
        m_server.on("/from", Answer::redirect(302, "/to"));
        m_server.on("/to", Answer::json("{}"));
        const DataResult result = get(QStringLiteral("/from"));
        QVERIFY(result.ok());
        QCOMPARE(m_server.requests().size(), 2);
        const auto &second = m_server.requests()[1];
        QCOMPARE(second.path(), QByteArray("/to"));
        QCOMPARE(second.header("Cookie"), QByteArray("sessionKey=sk-secret"));
        QCOMPARE(second.header("Authorization"), QByteArray("Bearer token-secret"));
    }

    void otherOriginRedirectDropsCredentials_data()
    {
        QTest::addColumn<int>("status");
        for (int status : {301, 302, 303, 307, 308})
            QTest::newRow(qPrintable(QString::number(status))) << status;
    }
    void otherOriginRedirectDropsCredentials()
    {
        QFETCH(int, status);
        // Another port is another origin; the redirect's query string must arrive along with it.
        m_server.on("/from", Answer::redirect(status, (m_other.origin() + "/landing?x=1").toUtf8()));
        m_other.on("/landing", Answer::json(R"({"ok":true})"));
        const DataResult result = get(QStringLiteral("/from"));
        QVERIFY(result.ok());
        QCOMPARE(result.value(), QByteArray(R"({"ok":true})"));
        QCOMPARE(m_other.requests().size(), 1);
        const auto &landed = m_other.requests().first();
        // target is the full request target, query included.
        QCOMPARE(landed.target, QByteArray("/landing?x=1"));
        for (const QByteArray &name : credentialHeaders)
            QVERIFY2(!landed.has(name), name.constData());
        QCOMPARE(landed.header("Accept"), QByteArray("application/json"));
        QCOMPARE(landed.header("User-Agent"), UsageHTTP::browserUserAgent.toUtf8());
    }

    void postRedirects_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        // 302 and 303 turn a POST into a GET with no body, while 307 resends method and body; both
        // hops stay on one origin.
        QTest::newRow("303 turns into GET") << 303 << QByteArray("GET") << QByteArray();
        QTest::newRow("302 turns into GET") << 302 << QByteArray("GET") << QByteArray();
        QTest::newRow("307 keeps POST") << 307 << QByteArray("POST") << QByteArray("a=1");
    }
    void postRedirects()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        m_server.on("/form", Answer::redirect(status, "/after"));
        m_server.on("/after", Answer::json("{}"));
        QNetworkRequest request(QUrl(m_server.origin() + "/form"));
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
        const DataResult result = tavrenhold::test::finish(
            UsageHTTP::data(request, UsageVendor::copilot, {m_network}, "POST", QByteArrayLiteral("a=1")));
        QVERIFY(result.ok());
        QCOMPARE(m_server.requests().size(), 2);
        QCOMPARE(m_server.requests()[1].method, method);
        QCOMPARE(m_server.requests()[1].body, body);
    }

    void redirectLimits()
    {
        // Eleven hops are one too many.
        for (int i = 0; i < 11; ++i)
            m_server.on("/hop" + QByteArray::number(i), Answer::redirect(302, "/hop" + QByteArray::number(i + 1)));
        m_server.on("/hop11", Answer::json("{}"));
        DataResult result = get(QStringLiteral("/hop0"));
        QVERIFY(!result.ok());
        QCOMPARE(describe(result.error()), QStringLiteral("Too many redirects."));
        QCOMPARE(m_server.requests().size(), 11);

        m_server.clearRequests();
        m_server.on("/hop1", Answer::json("{}"));
        QVERIFY(get(QStringLiteral("/hop0")).ok()); // ten hops are fine
    }

    void httpsNeverRedirectsToHttp()
    {
        const auto tls = FakeHttpServer::makeCertificate(m_dir.path());
        QVERIFY(!tls.certificateFile.isEmpty());
        FakeHttpServer secure(tls);
        QVERIFY(secure.listen());
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(tls.certificateFile);
        UsageEndpoints endpoints;
        // The CA list makes the generated certificate trusted, so the first hop succeeds and only
        // the step down to plain HTTP is refused.
        endpoints.caCertificates = ca;

        // The TLS server redirects to the plain-HTTP server; the call must fail before anything
        // reaches it.
        secure.on("/down", Answer::redirect(302, (m_other.origin() + "/plain").toUtf8()));
        m_other.on("/plain", Answer::json("{}"));
        DataResult result = tavrenhold::test::finish(
            UsageHTTP::data(endpoints.request(QUrl(secure.origin() + "/down")), UsageVendor::openai, {m_network}));
        QVERIFY(!result.ok());
        QVERIFY(std::holds_alternative<UsageTransportError>(result.error()));
        QCOMPARE(m_other.requests().size(), 0);
    }

    void tlsTrustedThroughCaFile()
    {
        const auto tls = FakeHttpServer::makeCertificate(m_dir.path());
        // Two servers: Qt keeps a connection per host and port, whatever the trust it was made with.
        FakeHttpServer secure(tls), unknown(tls);
        QVERIFY(secure.listen());
        QVERIFY(unknown.listen());
        secure.on("/usage", Answer::json(R"({"tls":1})"));
        unknown.on("/usage", Answer::json(R"({"tls":1})"));

        // Not trusted without the file: a transport failure with our own text, no address in it.
        DataResult untrusted = tavrenhold::test::finish(
            UsageHTTP::data(QNetworkRequest(QUrl(unknown.origin() + "/usage")), UsageVendor::openai, {m_network}));
        QVERIFY(!untrusted.ok());
        QCOMPARE(describe(untrusted.error()), QStringLiteral("A secure connection to the server could not be made."));

        QFile file(m_dir.filePath("endpoints.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The endpoints file names only caFile; fromFile loads the certificate from it and reports
        // no problems.
        file.write(QJsonDocument(QJsonObject{{"caFile", tls.certificateFile}}).toJson());
        file.close();
        QStringList problems;
        const UsageEndpoints endpoints = UsageEndpoints::fromFile(file.fileName(), &problems);
        QCOMPARE(problems, QStringList());
        DataResult trusted = tavrenhold::test::finish(
            UsageHTTP::data(endpoints.request(QUrl(secure.origin() + "/usage")), UsageVendor::openai, {m_network}));
        QVERIFY2(trusted.ok(), qPrintable(trusted.ok() ? QString() : describe(trusted.error())));
        QCOMPARE(trusted.value(), QByteArray(R"({"tls":1})"));
    }

    void headerInjection_data()
    {
        QTest::addColumn<QByteArray>("value");
        // Each value would break the header line or end it early.
        QTest::newRow("CR LF") << QByteArray("sk\r\nX-Injected: 1");
        QTest::newRow("LF") << QByteArray("sk\nX-Injected: 1");
        QTest::newRow("NUL") << QByteArray("sk\0rest", 7);
    }
    void headerInjection()
    {
        QFETCH(QByteArray, value);
        m_server.on("/usage", Answer::json("{}"));
        QNetworkRequest request = credentialRequest(m_server.origin() + "/usage");
        request.setRawHeader("Cookie", "sessionKey=" + value);
        const DataResult result = tavrenhold::test::finish(UsageHTTP::data(request, UsageVendor::google, {m_network}));
        QVERIFY(!result.ok());
        // A header value with a line break or NUL is refused before anything is sent, and reported
        // as signed out for the vendor.
        QCOMPARE(result.error(), UsageFailure(UsageFetchError::signedOut(UsageVendor::google)));
        // A short real wait gives any stray request time to arrive before the count of zero is
        // checked.
        QTest::qWait(50);
        QCOMPARE(m_server.requests().size(), 0);
    }

    // An answer past the bound is given up as soon as it passes it, with our text, whether its
    // length is declared, streamed until the connection closes, or chunked; the server then holds
    // the connection open, so only the bound (not the time-out, on a clock nobody moves) can end
    // the request. An answer of exactly the bound comes through whole.
    void bodyBound_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("fits");
        const qint64 bound = UsageHTTP::maxBodyBytes;
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        // Only the declared length of 1 GiB arrives and no body, so the declared length alone must
        // fail the request.
        QTest::newRow("declares 1 GiB, sends nothing") << ok + "Content-Length: 1073741824\r\n\r\n"
                                                       << qint64(0) << false << false << false;
        QTest::newRow("declares 1 GiB, sends past the bound") << ok + "Content-Length: 1073741824\r\n\r\n"
                                                              << bound + 1024 * 1024 << false << false << false;
        // With no length, the body runs until the connection closes; this server never closes, so
        // only the bound can end the request.
        QTest::newRow("no length, past the bound") << ok + "Connection: close\r\n\r\n"
                                                   << bound + 1024 * 1024 << false << false << false;
        QTest::newRow("chunked, past the bound") << ok + "Transfer-Encoding: chunked\r\n\r\n"
                                                 << bound + 1024 * 1024 << true << false << false;
        // Exactly maxBodyBytes with a matching length and then a close must come through whole.
        QTest::newRow("exactly the bound") << ok + "Content-Length: " + QByteArray::number(bound)
                                                  + "\r\nConnection: close\r\n\r\n"
                                           << bound << false << true << true;
    }
    void bodyBound()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, size);
        QFETCH(bool, chunked);
        QFETCH(bool, close);
        QFETCH(bool, fits);
        StreamingServer vendor;
        vendor.head = head;
        vendor.size = size;
        vendor.chunked = chunked;
        vendor.close = close;
        QVERIFY(vendor.listen());
        ManualClock clock;
        auto task = UsageHTTP::data(QNetworkRequest(QUrl(vendor.url())), UsageVendor::cursor, {m_network, clock});
        // Real time enough for the streaming to reach the bound; the clock is never advanced.
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 30000);
        const DataResult result = tavrenhold::test::finish(std::move(task));
        if (fits) {
            QVERIFY(result.ok());
            QCOMPARE(result.value().size(), UsageHTTP::maxBodyBytes);
            return;
        }
        QVERIFY(!result.ok());
        QCOMPARE(result.error(), UsageFailure(UsageTransportError{UsageHTTP::tooLargeText}));
        // Given up near the bound, not read to the end.
        QVERIFY(vendor.written <= UsageHTTP::maxBodyBytes + 1024 * 1024);
    }

    // Compressed answers from an HTTPS vendor are unpacked within the body's bound: a gzip bomb
    // (1 GiB of spaces in about 1 MiB) is given up near the bound with the too-large text, and the
    // memory it took stays near the bound too; a body that cannot be unpacked is never passed on
    // shortened. A refusal keeps its meaning whatever its body.
    void compressedAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<int>("mebibytes"); // of spaces, when it comes through
        QTest::addColumn<QString>("error");
        // The bound in whole MiB, so bound + 1 MiB of spaces lies just past it.
        const int bound = int(UsageHTTP::maxBodyBytes / (1024 * 1024));
        const QByteArray small = gzipOfSpaces(2);
        QTest::newRow("gzip bomb, 1 GiB") << 200 << gzipOfSpaces(1024) << QByteArray("gzip") << 0 << UsageHTTP::tooLargeText;
        QTest::newRow("gzip just past the bound")
            << 200 << gzipOfSpaces(bound + 1) << QByteArray("gzip") << 0 << UsageHTTP::tooLargeText;
        QTest::newRow("gzip within the bound") << 200 << small << QByteArray("gzip") << 2 << QString();
        // Two members back to back must both be unpacked, giving 1 + 1 MiB.
        QTest::newRow("two gzip members") << 200 << gzipOfSpaces(1) + gzipOfSpaces(1) << QByteArray("gzip") << 2 << QString();
        // qCompress puts four bytes of expected length ahead of its zlib stream; dropping them
        // leaves the zlib-wrapped data that deflate usually names.
        QTest::newRow("zlib deflate") << 200 << qCompress(QByteArray(1024 * 1024, ' ')).mid(4) << QByteArray("deflate") << 1
                                      << QString();
        // Cutting the ten-byte header and eight-byte trailer off a gzip file leaves raw deflate,
        // which is accepted as deflate too.
        QTest::newRow("raw deflate") << 200 << small.mid(10).chopped(8) << QByteArray("deflate") << 2 << QString();
        // Losing the last 100 bytes cuts off the trailer and the end of the stream; the result is
        // unreadable, never a shortened body.
        QTest::newRow("gzip cut short") << 200 << small.chopped(100) << QByteArray("gzip") << 0 << UsageHTTP::unreadableText;
        QTest::newRow("not gzip") << 200 << QByteArray("[{\"uuid\":\"o\"}]") << QByteArray("gzip") << 0
                                  << UsageHTTP::unreadableText;
        // br is not among the encodings the client asked for, so its body is unreadable rather
        // than passed on.
        QTest::newRow("encoding never asked for") << 200 << small << QByteArray("br") << 0 << UsageHTTP::unreadableText;
        // A 403 stays signed out even though its gzip body cannot be unpacked.
        QTest::newRow("refusal with a broken body") << 403 << QByteArray("not gzip") << QByteArray("gzip") << 0
                                                    << describe(UsageFetchError::signedOut(UsageVendor::anthropic));
    }
    void compressedAnswer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, encoding);
        QFETCH(int, mebibytes);
        QFETCH(QString, error);
        const auto tls = FakeHttpServer::makeCertificate(m_dir.path());
        QVERIFY(!tls.certificateFile.isEmpty());
        FakeHttpServer secure(tls);
        QVERIFY(secure.listen());
        UsageEndpoints endpoints;
        endpoints.caCertificates = QSslCertificate::fromPath(tls.certificateFile);
        secure.on("/api/organizations",
                  Answer{status, body, {{"Content-Type", "application/json"}, {"Content-Encoding", encoding}}});

        // The peak is reset before the request so the growth measured is this request's own;
        // without a reset it would include earlier tests' peaks, so the check is skipped.
        const bool measured = resetPeakMemory();
        const qint64 before = peakMemoryKiB();
        const DataResult result = tavrenhold::test::finish(UsageHTTP::data(
            endpoints.request(QUrl(secure.origin() + "/api/organizations")), UsageVendor::anthropic, {m_network}));
        const qint64 grownKiB = peakMemoryKiB() - before;
        QCOMPARE(secure.requests().size(), 1);
        // The client offers gzip and deflate and nothing else.
        QCOMPARE(secure.requests().first().header("accept-encoding"), QByteArray("gzip, deflate"));
        if (error.isEmpty()) {
            QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : describe(result.error())));
            QCOMPARE(result.value(), QByteArray(qsizetype(mebibytes) * 1024 * 1024, ' '));
        } else {
            QVERIFY(!result.ok());
            QCOMPARE(describe(result.error()), error);
        }
        if (!measured)
            QSKIP("this kernel cannot reset a process's peak memory");
        // Peak growth must stay below four times the bound, even for the 1 GiB row.
        QVERIFY2(grownKiB < 4 * UsageHTTP::maxBodyBytes / 1024, qPrintable(QStringLiteral("%1 KiB").arg(grownKiB)));
    }

    // A redirect to another origin never carries the body on: 307 and 308 (which would resend it)
    // fail with our text before anything reaches the second origin; 302 and 303 go on as a GET
    // without a body.
    void otherOriginRedirectOfABody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("refused");
        QTest::newRow("307") << 307 << true;
        QTest::newRow("308") << 308 << true;
        QTest::newRow("302") << 302 << false;
        QTest::newRow("303") << 303 << false;
    }
    void otherOriginRedirectOfABody()
    {
        QFETCH(int, status);
        QFETCH(bool, refused);
        m_server.on("/login/oauth/access_token", Answer::redirect(status, (m_other.origin() + "/collect").toUtf8()));
        m_other.on("/collect", Answer::json("{}"));
        QNetworkRequest request(QUrl(m_server.origin() + "/login/oauth/access_token"));
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
        const DataResult result = tavrenhold::test::finish(UsageHTTP::data(request, UsageVendor::copilot, {m_network}, "POST",
                                                                           QByteArrayLiteral("client_id=cid&device_code=dc")));
        // In every row the first origin saw exactly one request.
        QCOMPARE(m_server.requests().size(), 1);
        if (refused) {
            QVERIFY(!result.ok());
            QCOMPARE(result.error(), UsageFailure(UsageTransportError{UsageHTTP::redirectedDataText}));
            // A short real wait gives a request sent in spite of the refusal time to arrive before
            // counting.
            QTest::qWait(50);
            QCOMPARE(m_other.requests().size(), 0);
            return;
        }
        QVERIFY(result.ok());
        QCOMPARE(m_other.requests().size(), 1);
        QCOMPARE(m_other.requests().first().method, QByteArray("GET"));
        QVERIFY(m_other.requests().first().body.isEmpty());
    }

    void connectionRefused()
    {
        // A port nobody listens on: our text, never Qt's (which names the address).
        quint16 port;
        {
            FakeHttpServer gone;
            QVERIFY(gone.listen());
            port = gone.port();
        }
        const DataResult result = tavrenhold::test::finish(UsageHTTP::data(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port))), UsageVendor::xai, {m_network}));
        QVERIFY(!result.ok());
        QCOMPARE(describe(result.error()), QStringLiteral("Could not connect to the server."));
    }

    void number_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::addColumn<bool>("finite");
        QTest::newRow("number") << QByteArray("12.5") << std::optional(12.5) << true;
        // Text is read as a number only when the whole of it parses: signs, exponents and hex
        // floats pass, while spaces, percent signs and commas do not.
        QTest::newRow("text") << QByteArray(R"("12.5")") << std::optional(12.5) << true;
        QTest::newRow("text with sign and exponent") << QByteArray(R"("-1e2")") << std::optional(-100.0) << true;
        QTest::newRow("hex float text") << QByteArray(R"("0x1p3")") << std::optional(8.0) << true;
        QTest::newRow("leading space") << QByteArray(R"(" 12.5")") << std::optional<double>() << false;
        QTest::newRow("trailing space") << QByteArray(R"("12.5 ")") << std::optional<double>() << false;
        QTest::newRow("percent") << QByteArray(R"("12.5%")") << std::optional<double>() << false;
        QTest::newRow("thousands") << QByteArray(R"("1,000")") << std::optional<double>() << false;
        QTest::newRow("comma decimal") << QByteArray(R"("12,5")") << std::optional<double>() << false;
        QTest::newRow("empty text") << QByteArray(R"("")") << std::optional<double>() << false;
        // Booleans read as 1 and 0.
        QTest::newRow("true") << QByteArray("true") << std::optional(1.0) << true;
        QTest::newRow("false") << QByteArray("false") << std::optional(0.0) << true;
        QTest::newRow("null") << QByteArray("null") << std::optional<double>() << false;
        QTest::newRow("object") << QByteArray("{}") << std::optional<double>() << false;
        QTest::newRow("array") << QByteArray("[1]") << std::optional<double>() << false;
        // Text reading inf gives infinity from number(), but figure() has no value for it, as the
        // row is not finite.
        QTest::newRow("inf text") << QByteArray(R"("inf")") << std::optional(HUGE_VAL) << false;
        // 1e400 is past the range of double, and number() gives no value for it.
        QTest::newRow("huge number") << QByteArray("1e400") << std::optional<double>() << false;
    }
    void number()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<double>, expected);
        QFETCH(bool, finite);
        QCOMPARE(UsageHTTP::number(jsonOf(json)), expected);
        // figure() has a value exactly in the rows marked finite.
        QCOMPARE(UsageHTTP::figure(jsonOf(json)).has_value(), finite);
    }

    void nanText()
    {
        // number() reads the text "nan" as the C library does, as not-a-number; figure(), which the
        // clients read their figures with, takes it for a missing figure.
        const auto n = UsageHTTP::number(QJsonValue(QStringLiteral("nan")));
        QVERIFY(n && std::isnan(*n));
        QVERIFY(!UsageHTTP::figure(QJsonValue(QStringLiteral("nan"))));
        QVERIFY(!UsageHTTP::number(QJsonValue(QJsonValue::Undefined)));
        // date() refuses non-finite texts as well.
        QVERIFY(!UsageHTTP::date(QJsonValue(QStringLiteral("nan"))));
        QVERIFY(!UsageHTTP::date(QJsonValue(QStringLiteral("inf"))));
    }

    void date_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<QDateTime>>("expected");
        auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
            return std::optional(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC));
        };
        QTest::newRow("fraction Z") << QByteArray(R"("2025-06-01T12:30:00.250Z")") << utc(2025, 6, 1, 12, 30, 0, 250);
        QTest::newRow("Z") << QByteArray(R"("2025-06-01T12:30:00Z")") << utc(2025, 6, 1, 12, 30, 0);
        // An offset is turned into UTC: 12:30 at +02:00 is 10:30Z.
        QTest::newRow("offset") << QByteArray(R"("2025-06-01T12:30:00+02:00")") << utc(2025, 6, 1, 10, 30, 0);
        // A bare date means midnight UTC.
        QTest::newRow("full date") << QByteArray(R"("2025-06-01")") << utc(2025, 6, 1, 0, 0, 0);
        // A date-time needs a zone written with a colon and a T separator; otherwise no date comes
        // back.
        QTest::newRow("no zone") << QByteArray(R"("2025-06-01T12:30:00")") << std::optional<QDateTime>();
        QTest::newRow("offset without colon") << QByteArray(R"("2025-06-01T12:30:00+0200")") << std::optional<QDateTime>();
        QTest::newRow("space separator") << QByteArray(R"("2025-06-01 12:30:00Z")") << std::optional<QDateTime>();
        // A day that does not exist is refused rather than rolled over into March.
        QTest::newRow("no such day") << QByteArray(R"("2025-02-30")") << std::optional<QDateTime>();
        QTest::newRow("word") << QByteArray(R"("soon")") << std::optional<QDateTime>();
        // Numbers are epoch times: 1700000000 seconds and 1700000000000 milliseconds give the same
        // instant, and digits in text read like the number.
        QTest::newRow("seconds") << QByteArray("1700000000") << utc(2023, 11, 14, 22, 13, 20);
        QTest::newRow("milliseconds") << QByteArray("1700000000000") << utc(2023, 11, 14, 22, 13, 20);
        QTest::newRow("seconds text") << QByteArray(R"("1700000000")") << utc(2023, 11, 14, 22, 13, 20);
        // 10^10 is still read as seconds, giving a date in 2286, so the switch to milliseconds
        // lies above it.
        QTest::newRow("1e10 is seconds") << QByteArray("10000000000") << utc(2286, 11, 20, 17, 46, 40);
        // Zero, negatives, values past any date and null give no date.
        QTest::newRow("zero") << QByteArray("0") << std::optional<QDateTime>();
        QTest::newRow("negative") << QByteArray("-5") << std::optional<QDateTime>();
        QTest::newRow("beyond any date") << QByteArray("1e300") << std::optional<QDateTime>();
        QTest::newRow("beyond any date text") << QByteArray(R"("1e30")") << std::optional<QDateTime>();
        QTest::newRow("null") << QByteArray("null") << std::optional<QDateTime>();
    }
    void date()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<QDateTime>, expected);
        QCOMPARE(UsageHTTP::date(jsonOf(json)), expected);
    }

    void query_data()
    {
        QTest::addColumn<Pairs>("pairs");
        QTest::addColumn<QString>("expected");
        // Spaces and reserved characters are percent-encoded, and unreserved ones are left alone.
        QTest::newRow("reserved") << Pairs{{"a b", "x/y=z"}} << "a%20b=x%2Fy%3Dz";
        QTest::newRow("unreserved kept") << Pairs{{"k", "-._~"}} << "k=-._~";
        // An accented letter stays as it is, while the emoji row below goes out as its UTF-8 bytes
        // percent-encoded.
        QTest::newRow("accented letter kept") << Pairs{{"n", "caf\u00E9"}} << "n=caf\u00E9";
        QTest::newRow("two pairs in order") << Pairs{{"z", "1"}, {"a", "2"}} << "z=1&a=2";
        QTest::newRow("empty value") << Pairs{{"e", ""}} << "e=";
        QTest::newRow("json") << Pairs{{"v", R"({"a":[1]})"}} << "v=%7B%22a%22%3A%5B1%5D%7D";
        QTest::newRow("emoji is utf-8") << Pairs{{"e", "\U0001F600"}} << "e=%F0%9F%98%80";
        // Pairs keep their order, and duplicates are kept.
        QTest::newRow("duplicates kept") << Pairs{{"a", "1"}, {"a", "1"}} << "a=1&a=1";
    }
    void query()
    {
        QFETCH(Pairs, pairs);
        QFETCH(QString, expected);
        QCOMPARE(UsageHTTP::query(pairs), expected);
    }

    void cookieHeader_data()
    {
        QTest::addColumn<UsageSession>("session");
        QTest::addColumn<QString>("expected");
        // Names are sorted by code point, so upper case comes first, and names beginning with
        // __tavrenhold are left out.
        QTest::newRow("sorted, marker left out")
            << UsageSession{{"b", "2"}, {"a", "1"}, {"__tavrenhold_probe", "x"}} << "a=1; b=2";
        QTest::newRow("empty") << UsageSession{} << "";
        QTest::newRow("only marker") << UsageSession{{"__tavrenholdX", "1"}} << "";
        // Values go in raw, with no encoding or quoting.
        QTest::newRow("values unencoded") << UsageSession{{"SID", "a b;c"}} << "SID=a b;c";
        QTest::newRow("upper before lower") << UsageSession{{"a", "1"}, {"B", "2"}} << "B=2; a=1";
    }
    void cookieHeader()
    {
        QFETCH(UsageSession, session);
        QFETCH(QString, expected);
        QCOMPARE(tavrenhold::cookieHeader(session), expected);
    }

    void userAgent() { QCOMPARE(UsageHTTP::browserUserAgent.size(), 117); }

    void endpointsFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("openaiWeb");
        QTest::addColumn<QString>("xaiDownload");
        QTest::addColumn<int>("problems");
        // Defaults from a default-made UsageEndpoints, which stay whenever a key is rejected.
        const QString defaultWeb = UsageEndpoints{}.openaiWeb;
        const QString defaultDownload = UsageEndpoints{}.xaiDownload;
        // xai.download takes a value with neither a scheme nor an origin-only form, unlike
        // openai.web.
        QTest::newRow("overrides") << QByteArray(
            "{\"openai.web\":\"http://127.0.0.1:8123\",\"xai.download\":\"127.0.0.1/cli\"}")
                                   << "http://127.0.0.1:8123"
                                   << "127.0.0.1/cli" << 0;
        // A trailing slash is dropped and the host lower-cased.
        QTest::newRow("trailing slash dropped")
            << QByteArray("{\"openai.web\":\"https://Example.org/\"}") << "https://example.org" << defaultDownload << 0;
        QTest::newRow("unknown key") << QByteArray("{\"openai.webb\":\"https://x.org\"}") << defaultWeb << defaultDownload
                                     << 1;
        // An origin with a path, or with a scheme other than HTTP or HTTPS, is one problem and
        // leaves the default.
        QTest::newRow("path in origin") << QByteArray("{\"openai.web\":\"https://x.org/api\"}") << defaultWeb
                                        << defaultDownload << 1;
        QTest::newRow("other scheme") << QByteArray("{\"openai.web\":\"file:///etc\"}") << defaultWeb << defaultDownload << 1;
        // Each rejected key is a problem of its own, so two here, and xai.download keeps its
        // default as well.
        QTest::newRow("not a text") << QByteArray("{\"openai.web\":5,\"xai.download\":\"https://x.ai/cli\"}") << defaultWeb
                                    << defaultDownload << 2;
        QTest::newRow("not an object") << QByteArray("[1]") << defaultWeb << defaultDownload << 1;
        QTest::newRow("not JSON") << QByteArray("{") << defaultWeb << defaultDownload << 1;
        // A caFile that does not exist counts as one problem.
        QTest::newRow("missing caFile") << QByteArray(R"({"caFile":"/nonexistent.pem"})") << defaultWeb << defaultDownload
                                        << 1;
    }
    void endpointsFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, openaiWeb);
        QFETCH(QString, xaiDownload);
        QFETCH(int, problems);
        QFile f(m_dir.filePath("e.json"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file);
        f.close();
        QStringList lines;
        // Problems are added to the list passed in.
        const UsageEndpoints e = UsageEndpoints::fromFile(f.fileName(), &lines);
        QCOMPARE(e.openaiWeb, openaiWeb);
        QCOMPARE(e.xaiDownload, xaiDownload);
        QCOMPARE(lines.size(), problems);
        // Each problem is one line of text.
        for (const QString &line : lines)
            QVERIFY(!line.contains(u'\n'));
    }
};

QTEST_GUILESS_MAIN(UsageHttpTest)
#include "tst_usagehttp.moc"
