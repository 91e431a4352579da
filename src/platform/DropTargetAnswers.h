#pragma once

#include <QObject>
#include <QPoint>

#include <memory>

namespace tavrenhold::platform {

// Whether the drop target under the pointer has answered this application's drag yet. While one of
// our drags runs over another program's window, Qt tells that window where the pointer is and waits
// for its answer (whether it takes the drop) before it tells it again; a release that comes before
// the first answer is taken as a refusal. A target that looks at the data before answering (a file
// manager does) can take longer than a quick release.
class DropTargetAnswers : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the top window under `nativePosition` (the display's pixels) belongs to another
    // program that takes drags and has not been the last to answer. False over our own windows
    // (Qt answers for them at once) and over windows that take no drags.
    [[nodiscard]] virtual bool awaitingAnswer(QPoint nativePosition) const = 0;

    // Follows the answers on Qt's own X connection; on another display nothing is ever awaited.
    [[nodiscard]] static std::unique_ptr<DropTargetAnswers> create(QObject *parent = nullptr);

Q_SIGNALS:
    // A target answered; sent after Qt has taken the answer in.
    void answered();
};

} // namespace tavrenhold::platform
