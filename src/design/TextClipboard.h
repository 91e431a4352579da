#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tavrenhold {

// Keeps a Qt Quick text item (TextInput, TextEdit, a Quick Controls field) from reading the
// clipboard by itself. Qt connects every such item to QClipboard::dataChanged to keep its
// `canPaste` current, and on X11 that read waits on the clipboard's owner (up to 5 s a request, on
// the GUI thread). Our fields never use `canPaste`: their pastes are read by the clipboard service,
// without waiting. Every text item we make says so as it is made:
//     TextInput { TextClipboard.watched: false }
// Only `false` does anything; the item is not connected again. The item must also never toggle
// `readOnly` while editable, and nothing may read its `canPaste`: both read the clipboard at once.
class TextClipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TextClipboard is only an attached property")
    QML_ATTACHED(TextClipboard)
    Q_PROPERTY(bool watched READ watched WRITE setWatched NOTIFY watchedChanged)

public:
    explicit TextClipboard(QObject *item);

    static TextClipboard *qmlAttachedProperties(QObject *item) { return new TextClipboard(item); }

    [[nodiscard]] bool watched() const { return m_watched; }
    void setWatched(bool watched);

    // Cuts every connection from the application's clipboard to `item`. Public API only, so it is
    // sound on any Qt: the clipboard keeps its other receivers, and the item's paste still reads
    // the clipboard when asked to. False when there was nothing to cut.
    static bool unwatch(const QObject *item);

Q_SIGNALS:
    void watchedChanged();

private:
    QObject *m_item;
    bool m_watched = true;
};

} // namespace tavrenhold
