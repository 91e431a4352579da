#pragma once

// The program's own log lines (categories "tavrenhold.*") taken while one of these lives, under the
// filter rules it is given; other messages go on to the handler that was there before.

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

namespace tavrenhold::test {

class LogCapture {
public:
    // `rules` in QT_LOGGING_RULES form; empty keeps each category's default.
    explicit LogCapture(const QString &rules)
    {
        const QMutexLocker lock(&mutex());
        lines().clear();
        previous() = qInstallMessageHandler(&take);
        QLoggingCategory::setFilterRules(rules);
    }
    ~LogCapture()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous());
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // "category: message", in the order they came.
    [[nodiscard]] QStringList taken() const
    {
        const QMutexLocker lock(&mutex());
        return lines();
    }
    // Whether rules outside the test (the environment, a configuration file) may turn categories on.
    [[nodiscard]] static bool outsideRules()
    {
        return qEnvironmentVariableIsSet("QT_LOGGING_RULES") || qEnvironmentVariableIsSet("QT_LOGGING_CONF");
    }

private:
    static void take(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const QLatin1String category(context.category ? context.category : "");
        if (category.startsWith(QLatin1String("tavrenhold."))) {
            const QMutexLocker lock(&mutex());
            lines().append(QString(category) + QStringLiteral(": ") + message);
            return;
        }
        if (QtMessageHandler next = previous())
            next(type, context, message);
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
};

} // namespace tavrenhold::test
