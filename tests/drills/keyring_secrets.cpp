// The built program with sessions for all six usage vendors (in a private gnome-keyring, every
// vendor a fake on 127.0.0.1 that answers with tokens of its own): after a full refresh and an
// ordinary end, no cookie, token or authorisation value appears in any file the program wrote, in
// its output, or in the command line or environment of the program or any process it started.
#include "DrillSupport.h"
#include "fakes/FakeHttpServer.h"
#include "usage/EveryVendorFake.h"

#include "platform/Defaults.h"
#include "usage/UsageModels.h"
#include "usage/UsageStore.h"
#include "usage/VendorSessionStore.h"

#include <QJsonArray>

using namespace tavrenhold;
using tavrenhold::test::FakeHttpServer;
using tavrenhold::test::ProgramRig;
namespace vendors = tavrenhold::test::vendors;
namespace drill = tavrenhold::test::drill;

namespace {
// Every secret of the run, each long and unlike anything else so that a find is a leak.
const QString openaiCookie = QStringLiteral("drillOpenaiSessionC00kie7f3a9c1e");
const QString anthropicCookie = QStringLiteral("sk-ant-drillAnthropicKey51b2d08e");
const QString googleSid = QStringLiteral("drillGoogleSid4c7e2a90b3");
const QString googlePsid = QStringLiteral("drillGooglePsid9d1f6b24c8");
const QString cursorJwt = QStringLiteral("drillhead.drillbody5e8a.drillsig3c71");
const QString cursorCookie = QStringLiteral("user_drill%3A%3A") + cursorJwt;
const QString copilotToken = QStringLiteral("gho_drillCopilotToken2b9e74");
const QString grokKey = QStringLiteral("xai-drillGrokKey8f02c6d1");
const QString accessToken = QStringLiteral("drillAccessTokenFromServer60ad3e");

UsageSession sessionOf(UsageVendor vendor)
{
    switch (vendor) {
    case UsageVendor::openai: return {{QStringLiteral("__Secure-next-auth.session-token"), openaiCookie}};
    case UsageVendor::anthropic: return {{QStringLiteral("sessionKey"), anthropicCookie}};
    case UsageVendor::google: return {{QStringLiteral("SID"), googleSid}, {QStringLiteral("__Secure-1PSID"), googlePsid}};
    case UsageVendor::xai: return UsageStore::grokMarker();
    case UsageVendor::cursor: return {{QStringLiteral("WorkosCursorSessionToken"), cursorCookie}};
    case UsageVendor::copilot: return {{QStringLiteral("github_token"), copilotToken}};
    }
    return {};
}

// The forms a secret could take on its way out: as it is, percent-encoded, in Base64.
QList<QByteArray> formsOf(const QString &secret)
{
    const QByteArray raw = secret.toUtf8();
    return {raw, QUrl::toPercentEncoding(secret), raw.toBase64(QByteArray::OmitTrailingEquals)};
}

// Base64 text inside a file (the settings keep data values so) decoded, so a secret stored
// encoded is found too.
QByteArray decodedValues(const QByteArray &bytes)
{
    QByteArray out;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    std::function<void(const QJsonValue &)> walk = [&](const QJsonValue &v) {
        if (v.isString()) {
            if (const auto d =
                    QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors))
                out += *d + '\n';
        } else if (v.isArray()) {
            for (const QJsonValue &e : v.toArray())
                walk(e);
        } else if (v.isObject()) {
            for (const QJsonValue &e : v.toObject())
                walk(e);
        }
    };
    walk(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
    return out;
}
} // namespace

class SecretsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    QStringList m_leaks;
    int m_places = 0;

    void scan(const QString &where, const QByteArray &bytes)
    {
        ++m_places;
        const QByteArray all = bytes + '\n' + decodedValues(bytes);
        for (const QString &secret : {openaiCookie, anthropicCookie, googleSid, googlePsid, cursorJwt, cursorCookie,
                                      copilotToken, grokKey, accessToken}) {
            for (const QByteArray &form : formsOf(secret)) {
                if (all.contains(form)) {
                    m_leaks << QStringLiteral("%1 in %2").arg(secret, where);
                    break;
                }
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(tavrenhold::test::keyring::inPrivateSession(), "run through tests/peers/keyring-session.sh");
        QVERIFY(tavrenhold::test::keyring::unlock());
        QVERIFY(m_files.isValid());
    }

    void noSecretLeavesTheKeyring()
    {
        FakeHttpServer s;
        QVERIFY(s.listen());
        vendors::answerFirstRefresh(s, accessToken);

        QFile endpoints(m_files.filePath(QStringLiteral("endpoints.json")));
        QVERIFY(endpoints.open(QIODevice::WriteOnly));
        endpoints.write(QJsonDocument(vendors::everyHostAt(s.origin())).toJson());
        endpoints.close();
        qputenv("TAVRENHOLD_USAGE_ENDPOINTS", endpoints.fileName().toUtf8());
        QFile grok(m_files.filePath(QStringLiteral("auth.json")));
        QVERIFY(grok.open(QIODevice::WriteOnly));
        grok.write(QJsonDocument(QJsonObject{{s.origin(), QJsonObject{{QStringLiteral("key"), grokKey}}}}).toJson());
        grok.close();
        qputenv("GROK_HOME", m_files.path().toUtf8());

        const std::optional<QJsonArray> connections = vendors::storeSessions(sessionOf);
        QVERIFY(connections);
        ProgramRig rig;
        QVERIFY(rig.useSessionBus());
        QVERIFY(QDir().mkpath(QFileInfo(rig.defaultsPath()).absolutePath()));
        {
            platform::Defaults defaults(rig.defaultsPath());
            defaults.set(QStringLiteral("style.theme"), QStringLiteral("dark"));
            defaults.setData(QStringLiteral("usage.connections"), QJsonDocument(*connections).toJson(QJsonDocument::Compact));
        }

        rig.start();
        QVERIFY2(rig.program.waitForStarted(10000), qPrintable(rig.program.errorString()));
        const QList<QByteArray> &paths = vendors::firstRefreshPaths;
        const auto reached = [&](const QByteArray &path) {
            const auto requests = s.requests();
            return std::any_of(requests.begin(), requests.end(), [&](const auto &r) { return r.path() == path; });
        };
        if (!QTest::qWaitFor([&] { return std::all_of(paths.begin(), paths.end(), reached); }, 60000)) {
            QByteArrayList seen;
            for (const auto &r : s.requests())
                seen << r.method + ' ' + r.target;
            QFAIL(qPrintable("requests seen: " + seen.join(", ") + "\nstderr: " + rig.program.readAllStandardError()));
        }
        // The sessions did go out: the fake saw them.
        const auto requests = s.requests();
        QVERIFY(std::any_of(requests.begin(), requests.end(),
                            [](const auto &r) { return r.header("Cookie").contains(openaiCookie.toUtf8()); }));
        QTest::qWait(2000); // whatever the refresh stores is stored

        // Every process the program runs, while it runs.
        const qint64 pid = rig.program.processId();
        const QList<qint64> processes = QList<qint64>{pid} + drill::descendantsOf(pid);
        for (qint64 p : processes) {
            scan(QStringLiteral("command line of %1").arg(drill::commandLine(p)),
                 drill::readAll(QStringLiteral("/proc/%1/cmdline").arg(p)));
            scan(QStringLiteral("environment of %1").arg(drill::commandLine(p)),
                 drill::readAll(QStringLiteral("/proc/%1/environ").arg(p)));
        }

        rig.program.terminate();
        QVERIFY(rig.program.waitForFinished(10000));
        QCOMPARE(rig.program.exitCode(), 0);
        scan(QStringLiteral("standard output"), rig.program.readAllStandardOutput());
        scan(QStringLiteral("standard error"), rig.program.readAllStandardError());
        const QStringList files = drill::filesUnder(rig.home.path());
        for (const QString &file : files)
            scan(QDir(rig.home.path()).relativeFilePath(file), drill::readAll(file));

        qInfo("tried: six vendors refreshed with 9 distinct secrets; scanned %d places: %lld processes (command line "
              "and environment), the output, %lld files",
              m_places, qlonglong(processes.size()), qlonglong(files.size()));
        QVERIFY2(m_leaks.isEmpty(), qPrintable(m_leaks.join(QLatin1Char('\n'))));
        qInfo("held: no secret in any of them");
    }
};

int main(int argc, char **argv) { return tavrenhold::test::runOnPrivateDisplay<SecretsTest>(argc, argv); }

#include "keyring_secrets.moc"
