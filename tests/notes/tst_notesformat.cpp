// labels: unit
// The notes file's bytes and the texts derived from a note: the encoder to the exact byte, the
// decoder's accepted and refused files, the load-time repair and order, and the tile texts.
#include "notes/NoteRecord.h"

#include <QTest>

using namespace tavrenhold;

// Registers the vector type with Qt's meta-type system so QTest::addColumn and QFETCH can carry a
// whole list of notes as one column of a data row.
Q_DECLARE_METATYPE(std::vector<tavrenhold::NoteRecord>)

namespace {
// Parsed from lower-case text; the decoder must still produce the same QUuid.
const QUuid idA = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
const QUuid idB = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
// The same id as idA, in the form the encoder writes it: upper case, hyphenated, no braces; one()
// embeds it, so every row built with one() describes a note with idA.
const QByteArray textA = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// Builds a NoteRecord in field order id, title, body, updatedAt, with time 0 and idA unless given.
NoteRecord note(QString title, QString body, double at = 0, QUuid id = idA) { return {id, title, body, at}; }

// Returns a one-record array in the encoder's exact key order with no spaces; the three fields are
// passed as ready JSON text (quoted strings, bare numbers or null), so the same helper builds
// exact expected output and records with wrong field types.
QByteArray one(const QByteArray &title, const QByteArray &body, const QByteArray &at)
{
    return "[{\"id\":\"" + textA + "\",\"title\":" + title + ",\"body\":" + body + ",\"updatedAt\":" + at + "}]";
}

// Lists each note's updatedAt in list order, so an ordering check compares one vector instead of
// note by note.
std::vector<double> times(const std::vector<NoteRecord> &notes)
{
    std::vector<double> out;
    for (const NoteRecord &n : notes)
        out.push_back(n.updatedAt);
    return out;
}
} // namespace

class NotesFormatTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a list of notes with the exact bytes encodeNotes must produce; the encodes
    // test also decodes those bytes back to the same notes.
    void encodes_data()
    {
        QTest::addColumn<std::vector<NoteRecord>>("notes");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("empty list") << std::vector<NoteRecord>{} << QByteArray("[]");
        QTest::newRow("integral time, upper-case id")
            << std::vector{note(QStringLiteral("Hi"), QStringLiteral("there"), 700000000)}
            << one("\"Hi\"", "\"there\"", "700000000");
        // Times are written with the shortest digits that read back as the same double: 700000000
        // has no decimal point or exponent, and 786153600.125 keeps its three decimals.
        QTest::newRow("fractional time") << std::vector{note({}, {}, 786153600.125)} << one("\"\"", "\"\"", "786153600.125");
        QTest::newRow("shortest digits") << std::vector{note({}, {}, 0.1)} << one("\"\"", "\"\"", "0.1");
        QTest::newRow("negative time") << std::vector{note({}, {}, -31.5)} << one("\"\"", "\"\"", "-31.5");
        // In this default form the slash is escaped too, and the five short escapes are used for
        // backspace, form feed, newline, return and tab.
        QTest::newRow("escapes") << std::vector{note(QStringLiteral("a\"b\\c/d"), QStringLiteral("\b\f\n\r\t"), 1)}
                                 << one("\"a\\\"b\\\\c\\/d\"", "\"\\b\\f\\n\\r\\t\"", "1");
        QTest::newRow("other control characters")
            << std::vector{note(QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f), QString(QChar(0)), 1)}
            << one("\"\\u0001\\u001f\x7f\"", "\"\\u0000\"", "1");
        QTest::newRow("non-ASCII and emoji raw")
            << std::vector{note(QStringLiteral("Café ☕"), QStringLiteral("👩‍💻 e\u0301"), 2)}
            << one("\"Caf\xc3\xa9 \xe2\x98\x95\"", "\"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb e\xcc\x81\"", "2");
        // Records are joined by a bare comma in the order given, each with its own id text.
        QTest::newRow("two notes in list order")
            << std::vector{note(QStringLiteral("x"), {}, 2, idB), note(QStringLiteral("y"), {}, 1)}
            << QByteArray("[{\"id\":\"11111111-2222-4333-8444-555555555555\",\"title\":\"x\",\"body\":\"\",\"updatedAt\":2},"
                          "{\"id\":\""
                          + textA + "\",\"title\":\"y\",\"body\":\"\",\"updatedAt\":1}]");
    }

    void encodes()
    {
        QFETCH(std::vector<NoteRecord>, notes);
        QFETCH(QByteArray, bytes);
        // value_or turns an encoder failure into a readable mismatch instead of dereferencing an
        // empty optional.
        QCOMPARE(encodeNotes(notes).value_or("(failed)"), bytes);
        // And the bytes read back as the same notes.
        const auto decoded = decodeNotes(bytes);
        QVERIFY(decoded);
        QVERIFY(*decoded == notes);
    }

    // Infinity and NaN have no JSON number form, so the encoder returns no bytes for a list
    // holding one.
    void nonFiniteTimeIsNotEncoded()
    {
        QVERIFY(!encodeNotes({note({}, {}, std::numeric_limits<double>::infinity())}));
        QVERIFY(!encodeNotes({note({}, {}, std::numeric_limits<double>::quiet_NaN())}));
    }

    // Rows give raw bytes and whether decodeNotes returns a value; any refusal refuses the file
    // whole.
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("empty array") << QByteArray("[]") << true;
        QTest::newRow("ours") << one("\"t\"", "\"b\"", "1.5") << true;
        // The reader is looser than the writer: surrounding spaces, any key order, unknown keys,
        // an unescaped slash and a lower-case id are all accepted.
        QTest::newRow("lower-case id, keys in any order, spaces, bare slash, extra key")
            << QByteArray(" [ {\"updatedAt\": 3, \"body\": \"a/b\", \"extra\": [1], \"title\": \"\","
                          " \"id\": \"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\"} ] ")
            << true;
        // An exponent is accepted even though the encoder writes no such form for this value.
        QTest::newRow("exponent number") << one("\"\"", "\"\"", "7e8") << true;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("not JSON") << QByteArray("notes") << false;
        QTest::newRow("an object") << QByteArray("{}") << false;
        // Dropping the last two bytes removes the closing "}]".
        QTest::newRow("truncated") << one("\"t\"", "\"b\"", "1").chopped(2) << false;
        QTest::newRow("element not an object") << QByteArray("[1]") << false;
        QTest::newRow("missing updatedAt") << QByteArray("[{\"id\":\"" + textA + "\",\"title\":\"\",\"body\":\"\"}]") << false;
        QTest::newRow("missing id") << QByteArray("[{\"title\":\"\",\"body\":\"\",\"updatedAt\":1}]") << false;
        QTest::newRow("title not a string") << one("null", "\"\"", "1") << false;
        QTest::newRow("body a number") << one("\"\"", "2", "1") << false;
        QTest::newRow("time a string") << one("\"\"", "\"\"", "\"1\"") << false;
        // 1e400 overflows a double; it is refused, not read as infinity.
        QTest::newRow("time out of range") << one("\"\"", "\"\"", "1e400") << false;
        // Only the bare 36-character hyphenated hex form is an id: braces, missing hyphens and a
        // non-hex digit are each refused.
        QTest::newRow("id with braces") << QByteArray("[{\"id\":\"{" + textA
                                                      + "}\",\"title\":\"\",\"body\":\"\",\"updatedAt\":1}]")
                                        << false;
        QTest::newRow("id without hyphens")
            << QByteArray("[{\"id\":\"0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D\",\"title\":\"\",\"body\":\"\",\"updatedAt\":1}]")
            << false;
        QTest::newRow("id not hexadecimal")
            << QByteArray("[{\"id\":\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4G\",\"title\":\"\",\"body\":\"\",\"updatedAt\":1}]")
            << false;
        // A single bad time in the second record refuses the first, valid record as well: decoding
        // is all or nothing.
        QTest::newRow("one bad record among good ones")
            << QByteArray("[{\"id\":\"" + textA
                          + "\",\"title\":\"\",\"body\":\"\",\"updatedAt\":1},"
                            "{\"id\":\""
                          + textA + "\",\"title\":\"\",\"body\":\"\",\"updatedAt\":true}]")
            << false;
    }

    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        // Only acceptance is checked here; exact field values are covered by the encodes round
        // trip.
        QCOMPARE(decodeNotes(bytes).has_value(), accepted);
    }

    // A one-character title that repeats the first character of the body's first non-blank line is
    // cleared; it is kept when the body holds only that character, when the title is longer, or
    // when it differs. Characters are whole grapheme clusters compared after normalization, so a
    // decomposed é matches a composed one, and a two-code-point flag counts as one character.
    void repairsOneCharacterTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("repaired");

        QTest::newRow("H over Hello") << "H"
                                      << "Hello\nsecond"
                                      << "";
        QTest::newRow("H over padded Hello") << "H"
                                             << "\n\n  Hello"
                                             << "";
        QTest::newRow("H over H alone") << "H"
                                        << "H"
                                        << "H";
        QTest::newRow("Hi over Hi there") << "Hi"
                                          << "Hi there"
                                          << "Hi";
        QTest::newRow("x over Hello") << "x"
                                      << "Hello"
                                      << "x";
        QTest::newRow("H over empty body") << "H"
                                           << ""
                                           << "H";
        QTest::newRow("decomposed é over composed étude") << "e\u0301"
                                                          << "\u00e9tude"
                                                          << "";
        // A bare "e" is not the first character of "e" plus a combining acute, so the title stays.
        QTest::newRow("e over é: the mark stays with its letter") << "e"
                                                                  << "e\u0301tude"
                                                                  << "e";
        QTest::newRow("é over é alone") << "\u00e9"
                                        << "e\u0301"
                                        << "\u00e9";
        QTest::newRow("flag over flag and text") << "🇫🇷"
                                                 << "🇫🇷 Paris"
                                                 << "";
        QTest::newRow("family emoji over itself") << "👨‍👩‍👧"
                                                  << "👨‍👩‍👧"
                                                  << "👨‍👩‍👧";
        // A single emoji that only starts a joined family sequence does not match the whole
        // sequence.
        QTest::newRow("man over family") << "👨"
                                         << "👨‍👩‍👧 home"
                                         << "👨";
    }

    void repairsOneCharacterTitles()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, repaired);
        // Each row repairs a single note, and the body must come back unchanged.
        const auto out = repairNotes({note(title, body)});
        QCOMPARE(out.size(), std::size_t(1));
        QCOMPARE(out[0].title, repaired);
        QCOMPARE(out[0].body, body);
    }

    void ordersNewestFirstStably()
    {
        // Random ids keep the expected order from following the ids.
        const QUuid ids[] = {QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
        const auto out = repairNotes({note({}, QStringLiteral("a"), 10, ids[0]), note({}, QStringLiteral("b"), 30, ids[1]),
                                      note({}, QStringLiteral("c"), 20, ids[2]), note({}, QStringLiteral("d"), 30, ids[3])});
        // Newest first; b and d share time 30 and keep their input order, which shows the sort is
        // stable.
        QCOMPARE(times(out), (std::vector<double>{30, 30, 20, 10}));
        QCOMPARE(out[0].body, QStringLiteral("b"));
        QCOMPARE(out[1].body, QStringLiteral("d"));
    }

    void repeatedIdGetsANewOneForTheLaterNote()
    {
        // The first holder of a repeated id keeps it; the later one gets a fresh, non-null id that
        // clashes with no other note in the list, and equal times keep all three in place.
        const auto out = repairNotes({note({}, QStringLiteral("first"), 5, idA), note({}, QStringLiteral("second"), 5, idA),
                                      note({}, QStringLiteral("other"), 5, idB)});
        QCOMPARE(out.size(), std::size_t(3));
        QCOMPARE(out[0].id, idA);
        QVERIFY(out[1].id != idA && out[1].id != idB && !out[1].id.isNull());
        QCOMPARE(out[1].body, QStringLiteral("second"));
        QCOMPARE(out[2].id, idB);
    }

    // Each row gives a note's title and body and the tile's shown title and preview; blank values
    // fall back to "Untitled" and "Empty note".
    void tileTexts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<QString>("shownPreview");

        QTest::newRow("blank") << "  "
                               << " \n "
                               << "Untitled"
                               << "Empty note";
        QTest::newRow("title only") << "  Groceries\n"
                                    << ""
                                    << "Groceries"
                                    << "Empty note";
        // With a non-blank title, the preview is the whole trimmed body, and inner blank lines
        // stay.
        QTest::newRow("title and body") << "Plan"
                                        << "  one\n\ntwo  "
                                        << "Plan"
                                        << "one\n\ntwo";
        // Without a title, the body's first non-blank line becomes the title and the preview
        // starts at the next non-blank line.
        QTest::newRow("body lines as title and preview") << ""
                                                         << "  one\n\ntwo  "
                                                         << "one"
                                                         << "two";
        QTest::newRow("spaces title, padded body") << "  "
                                                   << "\n\n  first line\nsecond line"
                                                   << "first line"
                                                   << "second line";
        QTest::newRow("body of one line") << ""
                                          << "only"
                                          << "only"
                                          << "Empty note";
        QTest::newRow("three body lines") << ""
                                          << "a\nb\nc"
                                          << "a"
                                          << "b\nc";
        // Only \n ends a line; a carriage return stays inside it.
        QTest::newRow("carriage return is no line break") << ""
                                                          << "a\r b"
                                                          << "a\r b"
                                                          << "Empty note";
        // A long line lists by its start: what a tile shows of it, not all of it. The lines after a
        // long first line are still found.
        const qsizetype bound = tileTextLength;
        // longLine runs 1000 characters past tileTextLength; cutLine is its first tileTextLength
        // characters, all a tile lists of it.
        const QString longLine = QString(bound + 1000, QLatin1Char('x'));
        const QString cutLine = longLine.left(bound);
        const QString second = QStringLiteral("Second line shows here");
        QTest::newRow("long titled note") << "Big" << QString(longLine + "\nend") << "Big" << cutLine;
        QTest::newRow("long later line") << "" << QString("first\n" + longLine + "\nthird") << "first" << cutLine;
        QTest::newRow("long first line, then a second") << "" << QString(longLine + '\n' + second) << cutLine << second;
        // At one past the bound the line is cut, at exactly the bound it is whole, and one short
        // stays as it is.
        QTest::newRow("first line one past the bound")
            << "" << QString(longLine.left(bound + 1) + '\n' + second) << cutLine << second;
        QTest::newRow("first line exactly at the bound") << "" << QString(cutLine + '\n' + second) << cutLine << second;
        QTest::newRow("first line one short of the bound")
            << "" << QString(cutLine.left(bound - 1) + '\n' + second) << cutLine.left(bound - 1) << second;
        // Trailing spaces and blank lines are trimmed from the preview.
        QTest::newRow("long first line, blank lines, then text")
            << "" << QString(longLine + "\n\n\n\n" + second + "  \n\n") << cutLine << second;
        QTest::newRow("blank lines and spaces, then a long first line")
            << "  " << QString("\n\n   " + longLine + "\n" + second) << cutLine << second;
        QTest::newRow("long first line alone") << "" << QString(longLine + "\n  ") << cutLine << "Empty note";
        // The title is trimmed before it is cut, so the leading space is not counted.
        QTest::newRow("long title") << QString(" " + longLine) << second << cutLine << second;
        // bound-1 letters followed by a surrogate pair that starts at index bound-1: a cut at the
        // bound would split it, so the shown title stops at bound-1.
        const QString pairAtBound = QString(bound - 1, QLatin1Char('a')) + QStringLiteral("🙂b");
        QTest::newRow("no pair split at the bound")
            << "" << QString(pairAtBound + '\n' + second) << pairAtBound.left(bound - 1) << second;
        // The preview gathers whole lines while it is shorter than the bound; with a bound of 300,
        // 100 lines make 299 characters, so a 101st is added, giving 302, which is what bound/3+1
        // repetitions minus the last newline come to.
        QTest::newRow("many lines after the first: as many as fill the bound")
            << "" << QString("first\n" + QString("ab\n").repeated(bound)) << "first"
            << QString("ab\n").repeated(bound / 3 + 1).chopped(1);
        QTest::newRow("emoji and marks untouched") << ""
                                                   << "👩‍💻 ca\u0301fe\u0301\n✔︎ done"
                                                   << "👩‍💻 ca\u0301fe\u0301"
                                                   << "✔︎ done";
    }

    void tileTexts()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, shownTitle);
        QFETCH(QString, shownPreview);
        // Both texts are derived from the same note.
        QCOMPARE(displayTitle(note(title, body)), shownTitle);
        QCOMPARE(preview(note(title, body)), shownPreview);
    }

    // The store's size accounting: never below what the encoder writes in the file's smallest form
    // (equal but for lone surrogates), and a cut that fits its budget without splitting a pair.
    void lengthsBoundTheEncoder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("plain words");
        QTest::newRow("slashes") << QStringLiteral("a/b//c\\/d");
        QTest::newRow("quotes and escapes") << QStringLiteral("\"q\" \\ \b\f\n\r\t");
        QTest::newRow("control characters") << QString::fromUtf16(u"\u0001\u001f\u007f");
        QTest::newRow("accents and CJK") << QStringLiteral("caf\u00e9 \u6f22\u5b57 \u00a0\u2028");
        QTest::newRow("emoji pairs") << QStringLiteral("👩‍💻🙂x");
        // A lone surrogate does not survive a UTF-8 round trip, so for these two rows the size
        // estimate may exceed the bytes written.
        QTest::newRow("lone high surrogate") << QString::fromUtf16(u"a\xd83d b");
        QTest::newRow("lone low surrogate") << QString::fromUtf16(u"a\xde42 b");
    }
    void lengthsBoundTheEncoder()
    {
        QFETCH(QString, text);
        // Detects a lone surrogate by the UTF-8 round trip changing the text.
        const bool lone = QString::fromUtf8(text.toUtf8()) != text;
        // The text appears three times, with a fractional and a negative time and an empty title,
        // so every field's accounting is exercised.
        const std::vector<NoteRecord> notes{note(text, text, 786153600.25), note(QString(), text, -3, idB)};
        // Slash::plain writes slashes unescaped, the file's smallest form; encodedLength must
        // never fall below it, and equals it when there is no lone surrogate.
        const qint64 written = encodeNotes(notes, Slash::plain).value().size();
        QVERIFY(encodedLength(notes) >= written);
        if (!lone)
            QCOMPARE(encodedLength(notes), written);
        // The default form escapes slashes, so it is never smaller than the plain one.
        QVERIFY(encodeNotes(notes).value().size() >= written);

        const qint64 whole = encodedLength(text);
        // Every budget from 0 to one past the whole text's size is tried.
        for (qint64 budget = 0; budget <= whole + 1; ++budget) {
            // fittingLength gives the longest prefix whose encoded size fits the budget without
            // ending between a high and a low surrogate.
            const qsizetype length = fittingLength(text, budget);
            const QStringView cut = QStringView(text).left(length);
            QVERIFY(encodedLength(cut) <= budget);
            // Nothing more would fit: the next character, a pair whole, is past the budget.
            const bool pair =
                length + 1 < text.size() && text.at(length).isHighSurrogate() && text.at(length + 1).isLowSurrogate();
            // The prefix is the longest possible: adding the next character, or the whole pair
            // when one starts there, would exceed the budget.
            QVERIFY(length == text.size() || encodedLength(QStringView(text).left(length + (pair ? 2 : 1))) > budget);
            QVERIFY(length == 0 || !text.at(length - 1).isHighSurrogate() || length == text.size()
                    || !text.at(length).isLowSurrogate());
        }
        // With the whole text's own size as the budget, all of it fits.
        QCOMPARE(fittingLength(text, whole), text.size());
    }
};

// Runs the tests under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(NotesFormatTest)
#include "tst_notesformat.moc"
