#pragma once

// Clipboard content that counts the questions about what it holds: put on the application's
// clipboard, it shows every read of the clipboard by our controls and Qt's (on X11 each such read
// of another program's copy waits on that program). Header-only.

#include <QMimeData>
#include <QStringList>

namespace tavrenhold::test {

class CountingMimeData : public QMimeData {
public:
    mutable int asked = 0;

    [[nodiscard]] QStringList formats() const override
    {
        ++asked;
        return QMimeData::formats();
    }
    [[nodiscard]] bool hasFormat(const QString &type) const override
    {
        ++asked;
        return QMimeData::hasFormat(type);
    }
};

} // namespace tavrenhold::test
