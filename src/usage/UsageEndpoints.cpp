/*
 * Reads an optional JSON file that overrides network endpoint addresses and adds CA certificates,
 * and builds requests that trust those certificates. fromFile looks up each key of the JSON object
 * in the keys table, checks the value by the form that row names, and writes the accepted text
 * into a UsageEndpoints through the row's member pointer. Each unreadable file, unknown key or bad
 * value is reported to the optional problems list and then skipped, so the good keys in the same
 * file still take effect. shared() loads the file named by an environment variable on its first
 * call and keeps that result; request() is where the loaded certificates are applied.
 */
#include "UsageEndpoints.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>

#include <cstdio>

#ifndef TAVRENHOLD_COPILOT_CLIENT_ID
// The build may supply this text; builtInCopilotClientID returns it, and the endpoints file never
// changes it.
#define TAVRENHOLD_COPILOT_CLIENT_ID ""
#endif

namespace tavrenhold {

namespace {

// How a value is checked and stored: origin values are rebuilt in normal form, domain values are
// lower-cased, and hostPath and text values are stored exactly as written.
enum class Form { origin, domain, hostPath, text };

// One accepted JSON key: its name, the UsageEndpoints member it sets, and the check its value must
// pass.
struct Key {
    const char *name;
    QString UsageEndpoints::*field;
    Form form;
};

// A key that is not listed here is reported as unknown. The lookup scans the whole table and keeps
// the last row whose name matches.
const Key keys[] = {
    {"openai.web", &UsageEndpoints::openaiWeb, Form::origin},
    {"openai.api", &UsageEndpoints::openaiApi, Form::origin},
    {"anthropic.web", &UsageEndpoints::anthropicWeb, Form::origin},
    {"google.web", &UsageEndpoints::googleWeb, Form::origin},
    {"google.accounts", &UsageEndpoints::googleAccounts, Form::origin},
    {"google.domain", &UsageEndpoints::googleDomain, Form::domain},
    {"xai.proxy", &UsageEndpoints::xaiProxy, Form::origin},
    {"xai.auth", &UsageEndpoints::xaiAuth, Form::origin},
    {"xai.accounts", &UsageEndpoints::xaiAccounts, Form::origin},
    {"xai.download", &UsageEndpoints::xaiDownload, Form::hostPath},
    {"cursor.web", &UsageEndpoints::cursorWeb, Form::origin},
    {"cursor.api", &UsageEndpoints::cursorApi, Form::origin},
    {"cursor.authenticator", &UsageEndpoints::cursorAuthenticator, Form::origin},
    {"copilot.web", &UsageEndpoints::copilotWeb, Form::origin},
    {"copilot.api", &UsageEndpoints::copilotApi, Form::origin},
    {"copilot.clientID", &UsageEndpoints::copilotClientID, Form::text},
};

// Rejects control characters, DEL and any whitespace, so a value cannot carry spaces or line
// breaks into a URL or a header. An empty string passes.
bool plainText(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace())
            return false;
    return true;
}

// The origin as "scheme://host[:port]", or empty when the text is not one.
QString origin(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty() || !url.userInfo().isEmpty()
        || !(url.path().isEmpty() || url.path() == u"/") || url.hasQuery() || url.hasFragment() || !plainText(text))
        return {};
    QString out = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
    // port() is -1 only when no port is written. A port that is written is kept, even when it is
    // the default port, so ":443" stays in the result.
    if (url.port() != -1)
        out += u':' + QString::number(url.port());
    return out;
}

bool domain(const QString &text)
{
    // Slashes and colons are refused so that no path or port can come in with the name. The name
    // must come back from QUrl as the host, compared in lower case. For example, "Example.COM"
    // passes and is stored as "example.com".
    if (text.isEmpty() || !plainText(text) || text.contains(u'/') || text.contains(u':'))
        return false;
    const QUrl url(QStringLiteral("https://") + text, QUrl::StrictMode);
    return url.isValid() && url.host() == text.toLower();
}

bool hostPath(const QString &text)
{
    // A host with an optional port and path, written without a scheme, such as
    // "files.example.com/dl". Text that contains user info is refused.
    if (text.isEmpty() || !plainText(text) || text.contains(QStringLiteral("://")))
        return false;
    const QUrl url(QStringLiteral("https://") + text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty();
}

} // namespace

QString UsageEndpoints::builtInCopilotClientID() { return QStringLiteral(TAVRENHOLD_COPILOT_CLIENT_ID); }

// Fields that the file does not set keep their defaults. When the file cannot be read or is not a
// JSON object, the result is a default UsageEndpoints plus one problem line. problems may be null.
UsageEndpoints UsageEndpoints::fromFile(const QString &path, QStringList *problems)
{
    UsageEndpoints e;
    auto problem = [problems](const QString &line) {
        if (problems)
            problems->append(line);
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem(QStringLiteral("cannot read the usage endpoints file %1").arg(path));
        return e;
    }
    // 1 << 20 is 1,048,576 bytes. A longer file is cut off there, so it will usually fail to
    // parse.
    const QByteArray bytes = file.read(1 << 20);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        problem(QStringLiteral("the usage endpoints file %1 is not a JSON object").arg(path));
        return e;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = it.key();
        // caFile is not in the table: its value is a path to PEM certificates. A value that is not
        // a string, or a file with no certificates, leaves caCertificates as it was.
        if (name == u"caFile") {
            const QList<QSslCertificate> certs =
                it->isString() ? QSslCertificate::fromPath(it->toString(), QSsl::Pem) : QList<QSslCertificate>{};
            if (certs.isEmpty())
                problem(QStringLiteral("usage endpoints: caFile holds no PEM certificate"));
            else
                e.caCertificates = certs;
            continue;
        }
        const Key *key = nullptr;
        for (const Key &k : keys)
            if (name == QLatin1String(k.name))
                key = &k;
        if (!key) {
            problem(QStringLiteral("usage endpoints: unknown key %1").arg(name));
            continue;
        }
        const QString value = it->toString();
        QString accepted;
        bool ok = it->isString();
        if (ok) {
            switch (key->form) {
            case Form::origin:
                accepted = origin(value);
                ok = !accepted.isEmpty();
                break;
            case Form::domain:
                ok = domain(value);
                // The value is stored in lower case, the same form the check at 73 compared
                // against.
                accepted = value.toLower();
                break;
            case Form::hostPath:
                ok = hostPath(value);
                accepted = value;
                break;
            case Form::text:
                ok = plainText(value);
                accepted = value;
                break;
            }
        }
        if (!ok) {
            problem(QStringLiteral("usage endpoints: %1 is not a valid value").arg(name));
            continue;
        }
        // The value is written through the pointer-to-member, so adding a key needs only a new row
        // in keys.
        e.*(key->field) = accepted;
    }
    return e;
}

const UsageEndpoints &UsageEndpoints::shared()
{
    // A function-local static is initialised once, and C++ makes that initialisation thread-safe.
    // The environment variable is read only on the first call, and later changes to it are not
    // seen.
    static const UsageEndpoints endpoints = [] {
        const QString path = qEnvironmentVariable("TAVRENHOLD_USAGE_ENDPOINTS");
        if (path.isEmpty())
            return UsageEndpoints{};
        QStringList problems;
        UsageEndpoints e = fromFile(path, &problems);
        for (const QString &line : problems)
            std::fprintf(stderr, "tavrenhold: %s\n", qUtf8Printable(line));
        return e;
    }();
    return endpoints;
}

// Extra certificates are added to Qt's default configuration rather than replacing it, so the
// system CAs are still trusted. With no extra certificates, the request keeps its own SSL
// settings.
QNetworkRequest UsageEndpoints::request(const QUrl &url) const
{
    QNetworkRequest request(url);
    if (!caCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(caCertificates);
        request.setSslConfiguration(ssl);
    }
    return request;
}

} // namespace tavrenhold
