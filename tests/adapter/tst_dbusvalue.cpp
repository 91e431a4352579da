// labels: unit
// D-Bus values with their wrappers taken off, for each type MPRIS players send, as they arrive over a
// real connection (peer to peer, on a private socket): what the adapter and the player notifications
// both read properties and metadata through.
#include "base/DBusValue.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace tavrenhold;

namespace {

// A structure, `(sx)`: no MPRIS property has one, but a player may put one into its metadata.
struct Pair {
    QString text;
    qlonglong number = 0;
};

// Marshals Pair as a D-Bus structure of a string then an int64, the (sx) signature. The field
// order must match operator>> below.
QDBusArgument &operator<<(QDBusArgument &arg, const Pair &pair)
{
    arg.beginStructure();
    arg << pair.text << pair.number;
    arg.endStructure();
    return arg;
}

// Demarshaller that qDBusRegisterMetaType needs together with operator<<. It reads the fields in
// the same order they were written.
const QDBusArgument &operator>>(const QDBusArgument &arg, Pair &pair)
{
    arg.beginStructure();
    arg >> pair.text >> pair.number;
    arg.endStructure();
    return arg;
}

// The value's types all the way down, e.g. "QVariantMap{a:QString,b:QVariantList[qlonglong]}": a
// wrapper left inside shows here even where the values compare equal.
QString shape(const QVariant &value)
{
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<QVariantMap>()) {
        QStringList entries;
        const QVariantMap map = value.toMap();
        // QVariantMap iterates in key order, so two shapes of equal maps compare equal whatever
        // order they were built in.
        for (auto it = map.begin(); it != map.end(); ++it)
            entries << it.key() + u':' + shape(it.value());
        return QStringLiteral("QVariantMap{%1}").arg(entries.join(u','));
    }
    if (type == QMetaType::fromType<QVariantList>()) {
        QStringList items;
        for (const QVariant &item : value.toList())
            items << shape(item);
        return QStringLiteral("QVariantList[%1]").arg(items.join(u','));
    }
    // Any leaf, including a leftover QDBusVariant or QDBusArgument, shows as its metatype name,
    // for example "qlonglong".
    return QString::fromLatin1(type.name());
}

// Sends the inner value as D-Bus type v. Nesting these calls gives a variant inside a variant.
QVariant variant(const QVariant &inner) { return QVariant::fromValue(QDBusVariant(inner)); }
// Makes an object path of type o, not a plain string of type s.
QVariant path(const char *p) { return QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(p))); }

// Answers every call with the value the test set.
class Replier final : public QDBusVirtualObject {
public:
    // Set by unwrap before each call. handleMessage sends it back as the reply's only argument.
    QVariant value;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Answers any method on any interface in the same way. The result of send tells the
        // connection whether the message was handled.
        return connection.send(message.createReply(QVariantList{value}));
    }
};

} // namespace

// Lets QVariant::fromValue hold a Pair and lets qDBusRegisterMetaType register it.
Q_DECLARE_METATYPE(Pair)

class DBusValueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Builds a single peer-to-peer link that every row reuses. A server listens on a socket in a
    // temporary folder, the client connects under a fixed name, and the server side registers the
    // replier once the connection arrives.
    void initTestCase()
    {
        // Registration must happen before any Pair is marshalled in unwrap.
        qDBusRegisterMetaType<Pair>();
        QVERIFY(m_dir.isValid());
        m_server = std::make_unique<QDBusServer>(QStringLiteral("unix:tmpdir=") + m_dir.path());
        QVERIFY2(m_server->isConnected(), qPrintable(m_server->lastError().message()));
        // The server side arrives only through this signal. It is stored in an optional so cleanup
        // can tell whether it ever came.
        connect(m_server.get(), &QDBusServer::newConnection, this, [this](const QDBusConnection &connection) {
            m_serverSide = connection;
            m_serverSide->registerVirtualObject(QStringLiteral("/value"), &m_replier);
        });
        const QDBusConnection client = QDBusConnection::connectToPeer(m_server->address(), clientName);
        QVERIFY2(client.isConnected(), qPrintable(client.lastError().message()));
        // The server accepts asynchronously, so this waits up to 10 s, with the event loop
        // turning, for the server side to exist before the first row.
        QTRY_VERIFY_WITH_TIMEOUT(m_serverSide.has_value(), 10000);
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromPeer(clientName);
        // The server side is unregistered and disconnected only if it ever connected.
        if (m_serverSide) {
            m_serverSide->unregisterObject(QStringLiteral("/value"));
            QDBusConnection::disconnectFromPeer(m_serverSide->name());
        }
    }

    void unwrap_data()
    {
        QTest::addColumn<QVariant>("sent");
        QTest::addColumn<QVariant>("plain");

        // Both maps are built the same way. Over the wire, the nested a{sv} arrives wrapped, and
        // the expectation is what plainDBusValue must turn it back into.
        const QVariantMap metadata{{"mpris:trackid", path("/org/mpv/Track/0")},
                                   {"mpris:length", qlonglong(215'000'000)},
                                   {"xesam:title", "Song"},
                                   {"xesam:artist", QStringList{"A", "B"}},
                                   {"xesam:trackNumber", 7},
                                   {"xesam:genre", QVariantList{"Ambient"}}};
        const QVariantMap plainMetadata{{"mpris:trackid", path("/org/mpv/Track/0")},
                                        {"mpris:length", qlonglong(215'000'000)},
                                        {"xesam:title", "Song"},
                                        {"xesam:artist", QStringList{"A", "B"}},
                                        {"xesam:trackNumber", 7},
                                        {"xesam:genre", QVariantList{"Ambient"}}};

        QTest::newRow("s") << QVariant("Playing") << QVariant("Playing");
        QTest::newRow("o") << path("/org/mpv/Track/0") << path("/org/mpv/Track/0");
        QTest::newRow("x") << QVariant(qlonglong(-5)) << QVariant(qlonglong(-5));
        // 2^40 does not fit in 32 bits, so t must arrive as a full unsigned 64-bit value.
        QTest::newRow("t") << QVariant(qulonglong(1) << 40) << QVariant(qulonglong(1) << 40);
        QTest::newRow("i") << QVariant(7) << QVariant(7);
        QTest::newRow("u") << QVariant(7u) << QVariant(7u);
        QTest::newRow("d") << QVariant(1.5) << QVariant(1.5);
        QTest::newRow("b") << QVariant(true) << QVariant(true);
        // An empty string inside an as must survive as an entry.
        QTest::newRow("as") << QVariant(QStringList{"A", ""}) << QVariant(QStringList{"A", ""});
        // An ao comes back as a QVariantList of object paths, not as a QList<QDBusObjectPath>.
        QTest::newRow("ao") << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/t/1"), QDBusObjectPath("/t/2")})
                            << QVariant(QVariantList{path("/t/1"), path("/t/2")});
        QTest::newRow("av") << QVariant(QVariantList{"A", qlonglong(3)}) << QVariant(QVariantList{"A", qlonglong(3)});
        QTest::newRow("v holding s (Get)") << variant("Paused") << QVariant("Paused");
        // Nested variants are unwrapped all the way down to the plain value.
        QTest::newRow("v holding v holding x") << variant(variant(qlonglong(9))) << QVariant(qlonglong(9));
        QTest::newRow("v holding a{sv} (Get Metadata)") << variant(metadata) << QVariant(plainMetadata);
        QTest::newRow("a{sv} (Metadata)") << QVariant(metadata) << QVariant(plainMetadata);
        QTest::newRow("a{sv} holding a{sv} (GetAll, PropertiesChanged)")
            << QVariant(QVariantMap{{"PlaybackStatus", "Playing"}, {"Rate", 1.0}, {"Metadata", metadata}})
            << QVariant(QVariantMap{{"PlaybackStatus", "Playing"}, {"Rate", 1.0}, {"Metadata", plainMetadata}});
        // An empty map must stay a map rather than become an invalid QVariant.
        QTest::newRow("a{sv}, empty") << QVariant(QVariantMap{}) << QVariant(QVariantMap{});
        // Unwrapping recurses through a list inside a map and into the maps held by that list.
        QTest::newRow("a{sv} holding av of a{sv}")
            << QVariant(QVariantMap{{"list", QVariantList{QVariantMap{{"k", variant("deep")}}}}})
            << QVariant(QVariantMap{{"list", QVariantList{QVariantMap{{"k", "deep"}}}}});
        // A structure comes back as a list of its fields, in order.
        QTest::newRow("(sx)") << QVariant::fromValue(Pair{"a", 2}) << QVariant(QVariantList{"a", qlonglong(2)});
        QTest::newRow("a{sv} holding (sx)") << QVariant(QVariantMap{{"pair", QVariant::fromValue(Pair{"b", 3})}})
                                            << QVariant(QVariantMap{{"pair", QVariantList{"b", qlonglong(3)}}});
    }
    void unwrap()
    {
        QFETCH(QVariant, sent);
        QFETCH(QVariant, plain);
        m_replier.value = sent;
        const QDBusMessage ask = QDBusMessage::createMethodCall(QString(), QStringLiteral("/value"),
                                                                QStringLiteral("org.example.Value"), QStringLiteral("Get"));
        // The server side runs in this same thread. So the call is made asynchronously, and QTRY
        // keeps the event loop turning, which is what lets the replier receive the call and answer
        // it.
        const QDBusPendingCall call = QDBusConnection(clientName).asyncCall(ask, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(call.isFinished(), 10000);
        const QDBusMessage reply = call.reply();
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));

        // value(0) gives an invalid QVariant if the reply carried no argument.
        const QVariant got = plainDBusValue(reply.arguments().value(0));
        // Shapes are compared before values, so a wrapper left inside fails here even where the
        // values compare equal.
        QCOMPARE(shape(got), shape(plain));
        QCOMPARE(got, plain);
    }

private:
    // initTestCase, unwrap and cleanupTestCase all find the same client connection by this name.
    static inline const QString clientName = QStringLiteral("dbusvalue-client");
    QTemporaryDir m_dir;
    std::unique_ptr<QDBusServer> m_server;
    std::optional<QDBusConnection> m_serverSide;
    // The replier must outlive its registration, which cleanupTestCase removes.
    Replier m_replier;
};

QTEST_GUILESS_MAIN(DBusValueTest)
#include "tst_dbusvalue.moc"
