// labels: qml
// Text items made by our QML, with clipboard content that counts every time it is asked what it
// holds: Qt's own text items ask on every change of the clipboard (on X11 each question waits on
// the clipboard's owner), ours never.
#include "design/TextClipboard.h"
#include "fakes/CountingMimeData.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)

namespace {

bool isTextItem(const QObject *object) { return object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit"); }

} // namespace

class TextClipboardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aCopyIsNotReadByTheFields_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reads");
        // The witness: an item left as Qt makes it asks.
        QTest::newRow("TextInput as Qt makes it") << QByteArray("TextInput {}") << true;
        QTest::newRow("TextEdit as Qt makes it") << QByteArray("TextEdit {}") << true;
        QTest::newRow("NotchTextField") << QByteArray("NotchTextField {}") << false;
        QTest::newRow("TextInput cut off") << QByteArray("TextInput { TextClipboard.watched: false }") << false;
        QTest::newRow("TextEdit cut off") << QByteArray("TextEdit { TextClipboard.watched: false }") << false;
    }
    void aCopyIsNotReadByTheFields()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, reads);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tavrenhold.Design\nItem { " + body + " }", QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QList<QObject *> items;
        for (QObject *object : root->findChildren<QObject *>())
            if (isTextItem(object))
                items.append(object);
        QVERIFY(!items.isEmpty());

        // Two copies: the first may replace content that was never asked about.
        for (int copy = 0; copy < 2; ++copy) {
            auto *mime = new tavrenhold::test::CountingMimeData;
            mime->setText(QStringLiteral("copied %1").arg(copy));
            QGuiApplication::clipboard()->setMimeData(mime); // tells every receiver of dataChanged
            QCOMPARE(mime->asked > 0, reads);
        }
        // Nothing of the clipboard's reaches an item that does not read it.
        for (QObject *item : std::as_const(items))
            QCOMPARE(tavrenhold::TextClipboard::unwatch(item), reads);
    }
};

QTEST_MAIN(TextClipboardTest)
#include "tst_textclipboard.moc"
