// Spell checking: which words of a line are checked, what the installed dictionary answers, the
// person's own words kept between runs, words ignored for one run, the off switch and a missing
// dictionary.

#include "rendering/spell_checker.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace murel;

namespace {

const QString systemDictionaries = QStringLiteral("/usr/share/hunspell");

// Cuts each word out of the line by its start and length and joins them with bars, so one string
// comparison covers the choice of words, their order and their offsets. A start that is off by one
// shows up as different text. No words give an empty string.
QString joined(QStringView line, const QList<SpellWord> &words)
{
    QStringList out;
    for (const SpellWord &w : words)
        out.append(line.mid(w.start, w.length).toString());
    return out.join(u'|');
}

} // namespace

class TestSpellChecker : public QObject {
    Q_OBJECT

private:
    void needEnglish()
    {
        if (!installedSpellLanguages(systemDictionaries).contains(QStringLiteral("en_US")))
            QSKIP("no en_US dictionary installed");
    }

private slots:
    void checkableWords_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("words");
        QTest::newRow("plain") << "Teh quick fox"
                               << "Teh|quick|fox";
        QTest::newRow("code span") << "run `teh thing` now"
                                   << "run|now";
        // A backtick that is not closed yet hides the rest of the line, so code is not marked
        // while it is being typed.
        QTest::newRow("code being typed") << "run `teh"
                                          << "run";
        QTest::newRow("fence line") << "```teh"
                                    << "";
        // Both forms of a mention are skipped whole, including the name after the bar in the angle
        // brackets.
        QTest::newRow("mentions") << "ask @jonh and <@U123|jonh> today"
                                  << "ask|and|today";
        QTest::newRow("channel") << "in #genral today"
                                 << "in|today";
        QTest::newRow("links") << "see https://exmaple.com/pagge and www.foo.org or exmaple.com"
                               << "see|and|or";
        // The label is skipped along with the address, so "notez" is not reported.
        QTest::newRow("link with label") << "<https://x.io|the notez> ok"
                                         << "ok";
        // An opening colon is enough: ":thumbsupp" has no closing one and is still left out.
        QTest::newRow("shortcodes") << "great :tada: work :thumbsupp"
                                    << "great|work";
        // One digit rules out the whole word; "abc123" does not leave "abc" behind to be checked.
        QTest::newRow("digits") << "v2 build 3rd abc123 done"
                                << "build|done";
        // An underscore between letters makes the word an identifier, and neither half is checked.
        // The next row has underscores around a word, where they are only markers and are dropped.
        QTest::newRow("identifier") << "call foo_bar now"
                                    << "call|now";
        QTest::newRow("markers around words") << "*bold* _slanted_ ~gone~"
                                              << "bold|slanted|gone";
        QTest::newRow("apostrophe inside") << "don't stop"
                                           << "don't|stop";
        // A colon behind a word is punctuation, unlike the one in front that begins a shortcode.
        QTest::newRow("colon after a word") << "Note: this"
                                            << "Note|this";
        // Two letters are the shortest word that is checked.
        QTest::newRow("single letters") << "a b cc"
                                        << "cc";
    }
    void checkableWords()
    {
        QFETCH(QString, line);
        QFETCH(QString, words);
        QCOMPARE(joined(line, spellCheckableWords(line)), words);
    }

    void languageForLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("language");
        const QStringList both{QStringLiteral("de_DE"), QStringLiteral("en_US")};
        QTest::newRow("own") << "de_DE" << both << "de_DE";
        // There is no de_AT dictionary, so another one for the same language is taken before
        // English is considered.
        QTest::newRow("same language") << "de_AT" << both << "de_DE";
        QTest::newRow("else English") << "fr_FR" << both << "en_US";
        QTest::newRow("C locale") << "C" << both << "en_US";
        // Without an English dictionary to fall back on, the answer is empty and not some
        // unrelated language.
        QTest::newRow("nothing fits") << "fr_FR" << QStringList{QStringLiteral("de_DE")} << "";
        QTest::newRow("none installed") << "en_US" << QStringList() << "";
    }
    void languageForLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, installed);
        QFETCH(QString, language);
        QCOMPARE(spellLanguageFor(locale, installed), language);
    }

    void misspeltWordsAndSuggestions()
    {
        needEnglish();
        SpellChecker checker(systemDictionaries, QStringLiteral("en_US"));
        QVERIFY(checker.isReady());
        // Each part has a purpose: "I" is too short to check, "withh" is misspelt but sits in a
        // code span, and "it's" is correct with its apostrophe. That leaves "recieve" and "teh",
        // in line order.
        const QString line = QStringLiteral("I recieve teh message `withh` code, it's fine");
        QCOMPARE(joined(line, checker.misspeltWords(line)), QStringLiteral("recieve|teh"));
        const QStringList suggestions = checker.suggestions(u"recieve");
        QVERIFY(suggestions.contains(QStringLiteral("receive")));
        // Five is the most suggestions given when the caller names no limit; the line after next
        // asks for two.
        QVERIFY(suggestions.size() <= 5);
        QVERIFY(checker.suggestions(u"teh", 2).size() <= 2);
    }

    void ownWordsPersistAndIgnoredOnesDoNot()
    {
        needEnglish();
        QTemporaryDir dir;
        const QString words = dir.filePath(QStringLiteral("words.txt"));
        {
            // The inner scope destroys this checker before the next one is built, so the second
            // can know the added word only from the file.
            SpellChecker checker(systemDictionaries, QStringLiteral("en_US"), words);
            // Both words must be unknown to the dictionary at first, or the checks after adding
            // and ignoring them would prove nothing.
            QVERIFY(checker.isMisspelt(u"Murelish"));
            QVERIFY(checker.isMisspelt(u"zorpity"));
            checker.addToDictionary(QStringLiteral("Murelish"));
            checker.ignore(QStringLiteral("zorpity"));
            QVERIFY(!checker.isMisspelt(u"Murelish"));
            QVERIFY(!checker.isMisspelt(u"zorpity"));
        }
        SpellChecker next(systemDictionaries, QStringLiteral("en_US"), words);
        QVERIFY(!next.isMisspelt(u"Murelish"));
        // The ignored word is reported again, so ignoring lives in the checker object and is not
        // written to the words file.
        QVERIFY(next.isMisspelt(u"zorpity"));
    }

    void offSwitchAndLanguageAreKept()
    {
        needEnglish();
        QTemporaryDir dir;
        SpellSetting setting;
        setting.setDictionaryDir(systemDictionaries);
        setting.setLocaleName(QStringLiteral("en_US"));
        setting.setStore(std::make_shared<FileSpellStore>(dir.path()));
        QVERIFY(setting.checker());
        // Created after the set-up calls, so the count below covers the switch alone.
        QSignalSpy changed(&setting, &SpellSetting::changed);
        setting.setEnabled(false);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!setting.checker());

        // A second object on the same store directory plays the next run. Nobody asked the first
        // one to save, so setEnabled must have written the change itself for load to find it.
        SpellSetting next;
        next.setDictionaryDir(systemDictionaries);
        next.setStore(std::make_shared<FileSpellStore>(dir.path()));
        next.load();
        QVERIFY(!next.enabled());
        QVERIFY(!next.checker());
        // Switching back on has to bring a checker back at once, without another load; the next
        // line reads through that pointer.
        next.setEnabled(true);
        QCOMPARE(next.checker()->language(), QStringLiteral("en_US"));
    }

    void noDictionaryMeansNoChecking()
    {
        // A fresh empty directory stands for a system without dictionaries.
        QTemporaryDir empty;
        SpellChecker checker(empty.path(), QStringLiteral("en_US"));
        QVERIFY(!checker.isReady());
        // With no dictionary to ask, nothing is reported; an unknown word is not treated as a
        // mistake.
        QVERIFY(checker.misspeltWords(u"teh recieve").isEmpty());
        QVERIFY(checker.suggestions(u"teh").isEmpty());

        SpellSetting setting;
        setting.setDictionaryDir(empty.path());
        setting.setLocaleName(QStringLiteral("en_US"));
        QVERIFY(setting.installedLanguages().isEmpty());
        QVERIFY(setting.language().isEmpty());
        QVERIFY(!setting.checker());
        setting.addToDictionary(QStringLiteral("teh")); // nothing to add to, nothing breaks
        // Asking by name for a language that is not installed must not produce a checker either.
        setting.setLanguage(QStringLiteral("en_US"));
        QVERIFY(!setting.checker());
    }
};

QTEST_GUILESS_MAIN(TestSpellChecker)
#include "tst_spell_checker.moc"
