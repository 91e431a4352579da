#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>

namespace tavrenhold {

// Deletes entries of the shelf's folders off the main thread. An entry is first renamed to a
// hidden ".trash-<UUID>" name beside it: instant and atomic whatever it holds, so it leaves every
// listing at once. A worker then deletes the renamed entries one after another. What is left when
// the trash goes (the program ends) keeps its hidden name and is deleted at the next start.
class ShelfTrash final : public QObject {
    Q_OBJECT

public:
    static constexpr auto prefix = ".trash-";

    explicit ShelfTrash(QObject *parent = nullptr);
    ~ShelfTrash() override;

    // Takes `path` out of its folder now and deletes it later; true when nothing is left at `path`.
    [[nodiscard]] bool discard(const QString &path);
    // Deletes later an entry that already has a name no listing shows.
    void erase(const QString &hiddenPath);
    // Whether deletions are waiting or under way.
    [[nodiscard]] bool isBusy() const { return m_running || !m_waiting.isEmpty(); }

private:
    void startNext();

    QStringList m_waiting;
    bool m_running = false;
    // Tells a running deletion to give up when the trash goes.
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
};

} // namespace tavrenhold
