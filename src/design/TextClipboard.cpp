#include "TextClipboard.h"

#include "Logging.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tavrenhold {

TextClipboard::TextClipboard(QObject *item) : QObject(item), m_item(item) {}

void TextClipboard::setWatched(bool watched)
{
    if (watched == m_watched)
        return;
    if (watched) {
        qCDebug(lcDesign, "a text item cut off the clipboard is not connected to it again");
        return;
    }
    unwatch(m_item);
    m_watched = false;
    Q_EMIT watchedChanged();
}

bool TextClipboard::unwatch(const QObject *item)
{
    // A QGuiApplication makes its clipboard on first use; without one there is nothing to cut.
    if (!item || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    return QObject::disconnect(QGuiApplication::clipboard(), nullptr, item, nullptr);
}

} // namespace tavrenhold
