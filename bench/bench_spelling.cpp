// Cost of spell checking per keystroke. The message box checks only the lines a keystroke changed,
// and the checker keeps its answer for every word it has seen, so a keystroke costs one dictionary
// lookup for the word being typed and a hash lookup for each other word of the line. Budget: 2 ms a
// keystroke in a 5,000-character draft, even when the draft is one long line.
// Run by hand: build/bench/bin/bench_spelling

#include "rendering/spell_checker.h"

#include <QTest>

using namespace murel;

namespace {

// About 5,000 characters of prose with a few misspellings, code, mentions and links.
QString draft(QChar lineBreak)
{
    const QString sentence = QStringLiteral(
        "We shoud ship the release candidate tomorrow after the `make check` run passes, ping @dana and "
        "read https://example.com/notes first :tada: then recieve the feedback.");
    QString out;
    while (out.size() < 5000)
        out += sentence + lineBreak;
    return out;
}

// A word that has not been seen before, as typing makes one.
QString freshWord(int n)
{
    QString w = QStringLiteral("typ");
    do {
        w += QChar(u'a' + n % 26);
        n /= 26;
    } while (n > 0);
    return w;
}

} // namespace

class BenchSpelling : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SpellChecker> m_checker;

    // One keystroke: the word in the middle of TEXT changes, then the line holding it is checked.
    void keystrokes(QString text)
    {
        QVERIFY(m_checker);
        for (const QString &line : text.split(u'\n'))
            m_checker->misspeltWords(line); // the draft as it was loaded
        const int at = int(text.size()) / 2;
        const int lineStart = int(text.lastIndexOf(u'\n', at)) + 1;
        qsizetype lineEnd = text.indexOf(u'\n', at);
        if (lineEnd < 0)
            lineEnd = text.size();
        text.insert(at, u' ');
        int n = 0;
        QString word;
        QBENCHMARK
        {
            const QString next = freshWord(n++);
            text.replace(at + 1, word.size(), next);
            lineEnd += next.size() - word.size();
            word = next;
            const QList<SpellWord> marked = m_checker->misspeltWords(QStringView(text).mid(lineStart, lineEnd - lineStart + 1));
            Q_UNUSED(marked);
        }
    }

private slots:
    void initTestCase()
    {
        const QString dir = defaultSpellDictionaryDir();
        const QString language = spellLanguageFor(QStringLiteral("en_US"), installedSpellLanguages(dir));
        if (language.isEmpty())
            QSKIP("no dictionary installed");
        m_checker = std::make_unique<SpellChecker>(dir, language);
    }

    void keystrokeInOneLongLine() { keystrokes(draft(u' ')); }
    void keystrokeInAManyLineDraft() { keystrokes(draft(u'\n')); }

    void firstCheckOfALongDraft()
    {
        const QString text = draft(u' ');
        QBENCHMARK
        {
            SpellChecker fresh(defaultSpellDictionaryDir(), m_checker->language());
            const QList<SpellWord> marked = fresh.misspeltWords(text);
            Q_UNUSED(marked);
        }
    }
};

QTEST_APPLESS_MAIN(BenchSpelling)
#include "bench_spelling.moc"
