/*
 * Turns the helper's command-line words into an Invocation, or into a failure carrying a one-line
 * usage message. commandArguments cuts argv down to the command and its arguments. parseInvocation
 * reads the first word as the command and checks the rest against what that command accepts. It
 * returns at the first word it cannot accept, so a failure names only that word.
 */
#include "Options.h"

#include <QRegularExpression>

namespace tavrenhold::adapter {

namespace {

using Parsed = Result<Invocation, QString>;

Parsed usage(const QString &why) { return Parsed::failure(why); }

// Decides whether a number is spelled acceptably; toInt's ok flag only says whether the text
// converts and fits. Without allowSign, "+5" and "-5" fail here; with it, they pass.
bool isDecimal(const QString &s, bool allowSign)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression signedNumber(QStringLiteral("^[-+]?[0-9]+$"));
    return (allowSign ? signedNumber : plain).match(s).hasMatch();
}

} // namespace

QStringList commandArguments(const QStringList &argv)
{
    // When the second entry ends in ".pl", three leading entries are dropped instead of one: ["x",
    // "y.pl", "z", "get"] gives ["get"]. With fewer than three entries, only the first is dropped.
    if (argv.size() >= 3 && argv.at(1).endsWith(QLatin1String(".pl")))
        return argv.mid(3);
    return argv.mid(1);
}

Parsed parseInvocation(const QStringList &args)
{
    if (args.isEmpty())
        return usage(QStringLiteral("no command"));

    Invocation inv;
    const QString &name = args.first();
    static const QStringList commands{QStringLiteral("test"), QStringLiteral("stream"), QStringLiteral("get"),
                                      QStringLiteral("send"), QStringLiteral("seek")};
    // Two words with "test" second, and a first word that is no command, name a test client:
    // ["/opt/client", "test"] gives Test with testClient "/opt/client". ["test", "test"] skips
    // this branch and fails below because test takes no arguments.
    if (args.size() == 2 && args.at(1) == QLatin1String("test") && !commands.contains(name)) {
        if (name.isEmpty())
            return usage(QStringLiteral("empty test client path"));
        inv.command = Command::Test;
        inv.testClient = name;
        return inv;
    }

    const QStringList rest = args.mid(1);
    if (name == QLatin1String("test")) {
        if (!rest.isEmpty())
            return usage(QStringLiteral("test takes no arguments"));
        inv.command = Command::Test;
        return inv;
    }
    if (name == QLatin1String("stream") || name == QLatin1String("get")) {
        const bool stream = name == QLatin1String("stream");
        inv.command = stream ? Command::Stream : Command::Get;
        // Options may repeat, and the last one wins. "--no-diff" and "--debounce=" are accepted
        // only for stream; for get they fall through to "unknown option".
        for (const QString &opt : rest) {
            if (opt == QLatin1String("--no-artwork")) {
                inv.artwork = false;
            } else if (opt == QLatin1String("--allow-missing-title")) {
                inv.allowMissingTitle = true;
            } else if (stream && opt == QLatin1String("--no-diff")) {
                inv.diff = false;
            } else if (stream && opt.startsWith(QLatin1String("--debounce="))) {
                const QString value = opt.mid(int(qstrlen("--debounce=")));
                bool ok = false;
                const int ms = value.toInt(&ok);
                // "--debounce=250" gives 250 ms. "--debounce=", "--debounce=-1" and
                // "--debounce=+5" fail the spelling check. A value too large for int fails ok, and
                // anything over kMaxDebounceMs fails the range check.
                if (!isDecimal(value, false) || !ok || ms > kMaxDebounceMs)
                    return usage(QStringLiteral("--debounce takes 0 to %1 milliseconds").arg(kMaxDebounceMs));
                inv.debounceMs = ms;
            } else {
                return usage(QStringLiteral("unknown option for %1: %2").arg(name, opt));
            }
        }
        return inv;
    }
    if (name == QLatin1String("send")) {
        static const QStringList codes{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"),
                                       QStringLiteral("5")};
        // Only the exact strings listed are accepted, so "3", "01" and "+1" are rejected.
        if (rest.size() != 1 || !codes.contains(rest.first()))
            return usage(QStringLiteral("send takes one of 0 play, 1 pause, 2 toggle, 4 next, 5 previous"));
        inv.command = Command::Send;
        inv.sendCode = rest.first().toInt();
        return inv;
    }
    if (name == QLatin1String("seek")) {
        bool ok = false;
        // toLongLong runs only when there is exactly one argument, so ok stays false otherwise.
        const qint64 us = rest.size() == 1 ? rest.first().toLongLong(&ok) : 0;
        if (rest.size() != 1 || !isDecimal(rest.first(), true) || !ok)
            return usage(QStringLiteral("seek takes a whole number of microseconds"));
        inv.command = Command::Seek;
        // A negative offset is clamped: "-500" gives 0, and "+7" gives 7.
        inv.seekUs = std::max<qint64>(0, us);
        return inv;
    }
    return usage(QStringLiteral("unknown command: %1").arg(name));
}

} // namespace tavrenhold::adapter
