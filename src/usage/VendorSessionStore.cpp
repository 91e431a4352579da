/*
 * Keeps each vendor's session in the keyring as compact JSON of text values, under a per-vendor
 * service name and a shared account, and judges whether a session is usable. load tells a keyring
 * failure apart from an absent or unreadable entry. save removes the old entry before writing the
 * new one and sorts failures into kinds. clear and clearAll only remove entries; clearAll also
 * removes a legacy entry and reports the vendors it could not clear.
 */
#include "VendorSessionStore.h"

#include "usage/Logging.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace tavrenhold {

QString SessionSaveError::errorDescription() const { return QStringLiteral("Could not save session (%1).").arg(status); }

// One keyring service per vendor, so each vendor's entry is read and removed on its own.
QString VendorSessionStore::service(UsageVendor vendor) { return QStringLiteral("app.tavrenhold.usage.") + rawValue(vendor); }

QByteArray VendorSessionStore::encode(const UsageSession &session)
{
    QJsonObject object;
    for (auto it = session.cbegin(); it != session.cend(); ++it)
        object.insert(it.key(), it.value());
    // QJsonDocument sorts the keys; it leaves "/" as is. In compact output of an object of texts a
    // "/" can only stand inside a string, where "\/" means the same.
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Every "/" is escaped: {"a":"x/y"} is stored as {"a":"x\/y"}.
    bytes.replace('/', "\\/");
    return bytes;
}

std::optional<UsageSession> VendorSessionStore::decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Parse errors and non-object documents are rejected. An empty object is rejected too, so it
    // never loads as an empty session.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.isEmpty())
        return std::nullopt;
    UsageSession session;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // A single non-text value rejects the whole session.
        if (!it.value().isString())
            return std::nullopt;
        session.insert(it.key(), it.value().toString());
    }
    return session;
}

UsageSession VendorSessionStore::grokMarker() { return UsageSession{{QStringLiteral("source"), QStringLiteral("grok-cli")}}; }

bool VendorSessionStore::isUsable(UsageVendor vendor, const std::optional<UsageSession> &session)
{
    if (!session)
        return false;
    const auto nonEmpty = [&](const QString &key) { return !session->value(key).isEmpty(); };
    switch (vendor) {
    case UsageVendor::openai: {
        const QString prefix = QStringLiteral("__Secure-next-auth.session-token");
        const QStringList keys = session->keys();
        // Any key with the prefix counts, including the ".0" name captured at sign-in, whatever
        // its value.
        return std::any_of(keys.cbegin(), keys.cend(), [&](const QString &key) { return key.startsWith(prefix); });
    }
    case UsageVendor::anthropic: return nonEmpty(QStringLiteral("sessionKey"));
    case UsageVendor::google:
        // Google counts on the key's presence alone; an empty value still passes.
        return session->contains(QStringLiteral("SID")) || session->contains(QStringLiteral("__Secure-1PSID"));
    // Only an exact match counts: any extra key makes the xAI session unusable.
    case UsageVendor::xai: return *session == grokMarker();
    case UsageVendor::cursor: return nonEmpty(QStringLiteral("WorkosCursorSessionToken"));
    case UsageVendor::copilot: return nonEmpty(QStringLiteral("github_token"));
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

QCoro::Task<SessionLoad> VendorSessionStore::load(UsageVendor vendor)
{
    const platform::SecretRead read = co_await m_secrets.read(service(vendor), account);
    // A keyring that cannot answer is a failure, never "no session".
    if (!read)
        co_return SessionLoad::failure(read.error());
    if (!read.value())
        co_return SessionLoad(std::optional<UsageSession>());
    std::optional<UsageSession> session = decode(read.value()->toUtf8());
    // An entry that does not decode loads as no session and is only logged, not reported as an
    // error.
    if (!session)
        qCDebug(lcUsage) << rawValue(vendor) << "session in the keyring could not be read: taken as none";
    co_return SessionLoad(std::move(session));
}

QCoro::Task<Status<SessionSaveError>> VendorSessionStore::save(UsageVendor vendor, UsageSession cookies, CancelToken token)
{
    // This object may be gone when a call resumes; the keyring lives for the run.
    platform::SecretStore &secrets = m_secrets;
    const QString name = service(vendor);
    // The old entry is removed first; the write follows only if that removal succeeds.
    const auto removed = co_await secrets.remove(name, account);
    // A cancelled save has already removed the old entry but writes nothing; it reports code 0.
    if (token.isCancelled())
        co_return Status<SessionSaveError>::failure({SessionSaveError::Kind::cancelled, 0});
    // A failed removal is reported as keyringUnavailable with the keyring's code, and the new
    // session is not written.
    if (!removed)
        co_return Status<SessionSaveError>::failure({SessionSaveError::Kind::keyringUnavailable, removed.error().code});
    const auto written = co_await secrets.write(name, account, QString::fromUtf8(encode(cookies)));
    if (!written) {
        // Only a locked keyring maps to keyringUnavailable; any other write error is saveFailed.
        const bool locked = written.error().kind == platform::SecretError::Kind::locked;
        co_return Status<SessionSaveError>::failure(
            {locked ? SessionSaveError::Kind::keyringUnavailable : SessionSaveError::Kind::saveFailed, written.error().code});
    }
    co_return Ok{};
}

QCoro::Task<Status<platform::SecretError>> VendorSessionStore::clear(UsageVendor vendor)
{
    co_return co_await m_secrets.remove(service(vendor), account);
}

QCoro::Task<QList<UsageVendor>> VendorSessionStore::clearAll()
{
    platform::SecretStore &secrets = m_secrets;
    QList<UsageVendor> kept;
    // Every vendor is tried, even after a removal fails; the vendors whose removal failed are
    // returned as kept.
    for (const UsageVendor vendor : allUsageVendors) {
        const auto removed = co_await secrets.remove(service(vendor), account);
        if (!removed)
            kept << vendor;
    }
    (void)co_await secrets.remove(legacyService, legacyAccount);
    co_return kept;
}

} // namespace tavrenhold
