/*
 * Finds and launches desktop entries. find turns a desktop-file ID into the first matching file
 * under the XDG applications folders, read parses a given file, and launch starts an entry's Exec
 * command without a shell. readGroup keeps only the [Desktop Entry] group as a key map with
 * escapes undone, entryFrom copies the four keys used here, and relativeCandidates yields the
 * sub-folder spellings of an ID. launch needs execArguments to split Exec by its quoting rules and
 * drop field codes, then resolveProgram to turn the first argument into an executable path before
 * QProcess starts it.
 */
#include "DesktopEntries.h"

#include "BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

namespace tavrenhold::platform {

namespace {

using Group = QHash<QString, QString>;

// Undoes the escapes of a string value: \s \n \t \r \\. Any other backslash stays as it is.
QString unescapeValue(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash that is the last character has nothing to escape and is kept literally.
        if (c != QLatin1Char('\\') || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw.at(i + 1);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // An unknown escape keeps both characters, so "\x" stays "\x" rather than losing its
        // backslash.
        default:
            out += c;
            out += next;
            break;
        }
        // Skips the escaped character already handled; for the three characters backslash,
        // backslash, s this gives "\s" and not a space, because the second backslash is consumed
        // by the first.
        ++i;
    }
    return out;
}

// The keys of the "Desktop Entry" group (localised keys are left out), first occurrence winning.
std::optional<Group> readGroup(const QString &path)
{
    // Another program's file: read only when it is a regular file of a sensible size.
    const BoundedFile content = readBoundedRegularFile(path, maxDesktopEntryBytes);
    if (!content)
        return std::nullopt;
    // Splitting on '\n' alone leaves a '\r' at the end of each line, which trimmed() then removes.
    const QStringList lines = QString::fromUtf8(content.value()).split(QLatin1Char('\n'));
    bool inEntry = false;
    bool found = false;
    Group group;
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Every group header switches inEntry, so keys of other groups are skipped; a second
            // [Desktop Entry] header reopens the group, and keys already taken still win.
            inEntry = line == QLatin1String("[Desktop Entry]");
            found = found || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq is -1 for a line with no '=' and 0 for an empty key such as "=value"; both are
        // skipped.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Localised keys such as Name[fr] are skipped, so Name holds the unlocalised value; a
        // repeated key keeps its first value.
        if (key.contains(QLatin1Char('[')) || group.contains(key))
            continue;
        group.insert(key, unescapeValue(line.mid(eq + 1).trimmed()));
    }
    // A header with no keys gives an empty map, while a file without the header gives nullopt.
    if (!found)
        return std::nullopt;
    return group;
}

// Missing keys come out as empty strings through QHash::value, which callers test with isEmpty.
DesktopEntry entryFrom(const QString &path, const Group &group)
{
    DesktopEntry entry;
    entry.path = path;
    entry.name = group.value(QStringLiteral("Name"));
    entry.exec = group.value(QStringLiteral("Exec"));
    entry.tryExec = group.value(QStringLiteral("TryExec"));
    entry.workingDirectory = group.value(QStringLiteral("Path"));
    return entry;
}

// The paths, relative to an applications folder, that may hold a desktop-file ID: the ID itself,
// then with dashes read as sub-folders (the ID of applications/org/example-app.desktop is
// org-example-app.desktop). Only the first ten dashes are tried as separators.
QStringList relativeCandidates(const QString &desktopID)
{
    // At most ten dash positions are recorded, so no more than 1024 spellings are built.
    QList<qsizetype> dashes;
    for (qsizetype i = 0; i < desktopID.size() && dashes.size() < 10; ++i) {
        if (desktopID.at(i) == QLatin1Char('-'))
            dashes << i;
    }
    QStringList candidates;
    // Each bit of mask decides whether one dash becomes '/', and mask 0 is the ID itself, so it is
    // tried first. For org-example-app.desktop the order is org-example-app.desktop,
    // org/example-app.desktop, org-example/app.desktop, org/example/app.desktop.
    const quint32 combinations = quint32(1) << dashes.size();
    for (quint32 mask = 0; mask < combinations; ++mask) {
        QString path = desktopID;
        for (qsizetype bit = 0; bit < dashes.size(); ++bit) {
            if (mask & (quint32(1) << bit))
                path[dashes.at(bit)] = QLatin1Char('/');
        }
        // A leading dash or two dashes in a row would give an absolute path or an empty folder
        // name; those spellings are dropped.
        if (path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String("//")))
            continue;
        candidates << path;
    }
    return candidates;
}

// The letters that may follow % as a field code in Exec; execArguments drops each such code from
// the arguments.
bool isFieldCode(QChar c) { return QStringView(u"fFuUdDnNickvm").contains(c); }

} // namespace

// Data home comes first (XDG_DATA_HOME when absolute, else ~/.local/share), then the absolute
// entries of XDG_DATA_DIRS, or the two defaults when there are none. Each gets /applications and
// is cleaned, and duplicates are dropped so that the earlier, more important place is kept.
QStringList DesktopEntries::applicationDirs()
{
    QStringList bases;
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(dataHome))
        bases << dataHome;
    else if (!QDir::homePath().isEmpty())
        bases << QDir::homePath() + QStringLiteral("/.local/share");
    QStringList dataDirs;
    for (const QString &dir : qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            dataDirs << dir;
    }
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    bases += dataDirs;

    QStringList dirs;
    for (const QString &base : bases) {
        const QString dir = QDir::cleanPath(base + QStringLiteral("/applications"));
        if (!dirs.contains(dir))
            dirs << dir;
    }
    return dirs;
}

std::optional<DesktopEntry> DesktopEntries::find(const QString &desktopID)
{
    static const QString suffix = QStringLiteral(".desktop");
    // The ID must be a bare file name ending in .desktop, with something before the suffix and no
    // leading dot; a '/' would let the ID reach outside the applications folders.
    if (desktopID.size() <= suffix.size() || !desktopID.endsWith(suffix) || desktopID.contains(QLatin1Char('/'))
        || desktopID.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QStringList candidates = relativeCandidates(desktopID);
    // Folders in order of importance, and within each folder the spellings in mask order; the
    // first existing file ends the search one way or the other.
    for (const QString &dir : applicationDirs()) {
        for (const QString &relative : candidates) {
            const QString path = dir + QLatin1Char('/') + relative;
            if (!QFileInfo(path).isFile())
                continue;
            // The most important folder that holds the ID decides, even when it hides the entry.
            const auto group = readGroup(path);
            // An unreadable or header-less file also ends the search with nothing; it does not
            // fall through to a less important folder.
            if (!group)
                return std::nullopt;
            if (group->value(QStringLiteral("Type")) != QLatin1String("Application")
                || group->value(QStringLiteral("Hidden")) == QLatin1String("true"))
                return std::nullopt;
            DesktopEntry entry = entryFrom(path, *group);
            if (entry.exec.isEmpty())
                return std::nullopt;
            // When TryExec names a program that resolveProgram cannot find, the entry counts as
            // absent.
            if (!entry.tryExec.isEmpty() && resolveProgram(entry.tryExec).isEmpty())
                return std::nullopt;
            return entry;
        }
    }
    return std::nullopt;
}

// Unlike find, read checks neither Type, Hidden, Exec nor TryExec; launch still refuses an entry
// whose Exec does not parse.
std::optional<DesktopEntry> DesktopEntries::read(const QString &path)
{
    const auto group = readGroup(path);
    if (!group)
        return std::nullopt;
    return entryFrom(path, *group);
}

// Whitespace separates arguments outside double quotes. Inside quotes a backslash escapes only " `
// $ and \. %% gives a literal %, and known field codes are dropped. An unknown % code, a trailing
// %, an unclosed quote, no argument at all or an empty program name gives nullopt.
std::optional<QStringList> DesktopEntries::execArguments(const QString &exec)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool inQuotes = false;
    bool quoted = false;    // the argument has a quoted part (so it stays even when empty)
    bool fieldCode = false; // a field code was dropped from the argument

    const auto endArgument = [&] {
        // An argument made only of a dropped field code vanishes ("app %U" gives just "app"); ""
        // stays as an empty argument because quoted is set; "x%f" keeps "x".
        if (inArgument && (quoted || !fieldCode || !current.isEmpty()))
            arguments << current;
        current.clear();
        inArgument = quoted = fieldCode = false;
    };

    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        const QChar next = i + 1 < exec.size() ? exec.at(i + 1) : QChar();
        if (inQuotes) {
            // Inside quotes a backslash before any other character is kept literally, and the next
            // character is handled on its own.
            if (c == QLatin1Char('\\') && QStringView(u"\"`$\\").contains(next) && !next.isNull()) {
                current += next;
                ++i;
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('%') && next == QLatin1Char('%')) {
                current += c;
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            endArgument();
            continue;
        }
        // Any character other than whitespace, even an opening quote or a field code, starts an
        // argument, so endArgument can tell an empty quoted argument from none.
        inArgument = true;
        if (c == QLatin1Char('"')) {
            inQuotes = quoted = true;
            continue;
        }
        if (c == QLatin1Char('%')) {
            if (next == QLatin1Char('%'))
                current += c;
            else if (!next.isNull() && isFieldCode(next))
                fieldCode = true;
            else
                return std::nullopt;
            // Skips the character after %, whichever branch above handled it.
            ++i;
            continue;
        }
        current += c;
    }
    if (inQuotes)
        return std::nullopt;
    endArgument();
    // The first argument is the program; an empty one, as from Exec="", is refused.
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return std::nullopt;
    return arguments;
}

// A name with '/' must be absolute and an executable regular file, and is then returned unchanged,
// so a relative path such as bin/app is refused. A bare name is looked up in PATH through
// QStandardPaths::findExecutable, which returns an empty string when nothing is found.
QString DesktopEntries::resolveProgram(const QString &program)
{
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/'))) {
        if (!QDir::isAbsolutePath(program))
            return {};
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? program : QString();
    }
    return QStandardPaths::findExecutable(program);
}

bool DesktopEntries::launch(const DesktopEntry &entry)
{
    const auto arguments = execArguments(entry.exec);
    if (!arguments)
        return false;
    const QString program = resolveProgram(arguments->first());
    if (program.isEmpty())
        return false;
    QString folder;
    // A Path key that is not an existing folder is ignored, and the working directory passed to
    // startDetached is left empty.
    if (!entry.workingDirectory.isEmpty() && QFileInfo(entry.workingDirectory).isDir())
        folder = entry.workingDirectory;
    // The resolved path replaces argument 0 and the rest are passed as they are, with no shell in
    // between.
    return QProcess::startDetached(program, arguments->mid(1), folder);
}

} // namespace tavrenhold::platform
