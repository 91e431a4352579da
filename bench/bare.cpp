// bench-bare: the smallest Qt Quick window to measure the program against. One dark rounded
// rectangle the size of the open notch panel with one line of text, hung from the top centre of the
// screen like the notch, frameless and override-redirect; nothing animates.
//
//     bench-bare             the still window
//     bench-bare --animate   the same window with one item the size of the collapsed level meter
//                            (46 × 22) fading back and forth without end, eased in and out over
//                            0.28 s each way: what a meter that never rests costs at the least.
//                            Frames are drawn in the animation tick's own wakeup, as the program
//                            draws them.

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    const bool animate = argc > 1 && std::strcmp(argv[1], "--animate") == 0;
    if (animate && qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    QByteArray qml = "import QtQuick\n"
                     "Rectangle { color: \"#141414\"; radius: 18\n"
                     "  Text { anchors.centerIn: parent; text: \"bare\"; color: \"white\"; font.pixelSize: 13 }\n";
    if (animate) {
        qml += "  Rectangle { x: 420; y: 8; width: 46; height: 22; color: \"white\"; opacity: 0.85\n"
               "    SequentialAnimation on opacity { loops: Animation.Infinite\n"
               "      NumberAnimation { to: 0.35; duration: 280; easing.type: Easing.InOutQuad }\n"
               "      NumberAnimation { to: 0.85; duration: 280; easing.type: Easing.InOutQuad } } }\n";
    }
    qml += "}";
    component.setData(qml, QUrl());
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
    if (!root)
        return 2;
    QQuickWindow window;
    window.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setColor(Qt::black);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(520, 260));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window.setGeometry(screen.center().x() + 1 - 260, 0, 520, 260);
    window.show();
    const int code = app.exec();
    root->setParentItem(nullptr);
    return code;
}
