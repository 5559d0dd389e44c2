// Spell checking in the message box: misspelt words outside code get the wavy underline, and the
// context menu on one replaces it, adds it to the person's words or ignores it; the off switch clears
// the marks.

#include "composer/composer_field.h"
#include "rendering/spell_checker.h"

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace murel;

namespace {

// The words of the field that carry the wavy underline.
QStringList marked(ComposerField &field)
{
    // Works on the formats the highlighter lays over each block's layout, not on the document's
    // own character formats. Adjacent wavy ranges count as one word, so ranges at 2 (length 3) and
    // 5 (length 4) give a single entry. Since end starts at -1 for each block, the first range
    // always appends, and out.last() is never called on an empty list.
    QStringList out;
    for (QTextBlock block = field.document()->firstBlock(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        int end = -1;
        for (const QTextLayout::FormatRange &r : block.layout()->formats()) {
            if (r.format.underlineStyle() != QTextCharFormat::WaveUnderline)
                continue;
            if (r.start == end)
                out.last() += text.mid(r.start, r.length);
            else
                out.append(text.mid(r.start, r.length));
            end = r.start + r.length;
        }
    }
    return out;
}

// Gives the centre of the cursor rectangle at a character offset, the point the menu test passes
// to contextMenuAt.
QPoint pointAt(ComposerField &field, int position)
{
    QTextCursor c(field.document());
    c.setPosition(position);
    return field.cursorRect(c).center();
}

QAction *action(QMenu *menu, const QString &name)
{
    for (QAction *a : menu->actions()) {
        if (a->objectName() == name)
            return a;
    }
    return nullptr;
}

} // namespace

// The tests share the one appSpelling() object, so init() sets all of its settings again before
// each test and each data row.
class TestComposerSpelling : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (!installedSpellLanguages(QStringLiteral("/usr/share/hunspell")).contains(QStringLiteral("en_US")))
            QSKIP("no en_US dictionary installed");
        // A fresh directory means an empty word list, so words added in one test cannot hide marks
        // in the next.
        m_dir = std::make_unique<QTemporaryDir>();
        // Needed because offSwitchClearsTheMarks could stop on a failed check while spelling is
        // still off.
        appSpelling().setEnabled(true);
        appSpelling().setDictionaryDir(QStringLiteral("/usr/share/hunspell"));
        appSpelling().setLocaleName(QStringLiteral("en_US"));
        appSpelling().setWordsFile(m_dir->filePath(QStringLiteral("words.txt")));
    }

    void marksMisspeltWordsOutsideCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("prose") << "I recieve teh message" << QStringList{"recieve", "teh"};
        // Only the last word is plain prose; the misspellings before it must stay unmarked.
        QTest::newRow("code span, shortcode, mention, link")
            << "`withh` :tada: @jonh https://exmaple.com teh" << QStringList{"teh"};
        QTest::newRow("code block") << "```\nconst withh = 1\n```\nteh" << QStringList{"teh"};
        QTest::newRow("digits") << "v2beta 3rd fine" << QStringList();
        QTest::newRow("second line") << "fine\nand wrnog" << QStringList{"wrnog"};
    }
    void marksMisspeltWordsOutsideCode()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        ComposerField field;
        field.setPlainText(text);
        // No event loop runs in between, so the marks must be in place once setPlainText returns.
        QCOMPARE(marked(field), words);
    }

    void menuReplacesAddsAndIgnores()
    {
        ComposerField field;
        field.resize(400, 60);
        field.show();
        field.setPlainText(QStringLiteral("I recieve Murelish zorpity"));

        std::unique_ptr<QMenu> menu(field.contextMenuAt(pointAt(field, 4)));
        QList<QAction *> suggestions;
        for (QAction *a : menu->actions()) {
            if (a->objectName() == u"spell-suggestion")
                suggestions.append(a);
        }
        // The menu must offer at least one suggestion and at most five.
        QVERIFY(!suggestions.isEmpty() && suggestions.size() <= 5);
        auto receive = std::find_if(suggestions.begin(), suggestions.end(),
                                    [](QAction *a) { return a->text() == u"receive"; });
        QVERIFY(receive != suggestions.end());
        (*receive)->trigger();
        QCOMPARE(field.toPlainText(), QStringLiteral("I receive Murelish zorpity"));
        // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
        QCOMPARE(marked(field), (QStringList{QStringLiteral("Murelish"), QStringLiteral("zorpity")}));

        // "receive" is as long as "recieve", so later offsets hold: Murelish covers 10 to 17 and
        // zorpity 19 to 25.
        menu.reset(field.contextMenuAt(pointAt(field, 12)));
        action(menu.get(), QStringLiteral("spell-add"))->trigger();
        menu.reset(field.contextMenuAt(pointAt(field, 21)));
        action(menu.get(), QStringLiteral("spell-ignore"))->trigger();
        QCOMPARE(marked(field), QStringList());

        // Own words stay for the next run, ignored ones do not.
        appSpelling().setWordsFile(m_dir->filePath(QStringLiteral("words.txt")));
        // Setting the same path again reloads the saved Murelish and drops the ignored zorpity,
        // and the open field is marked anew without an edit.
        QCOMPARE(marked(field), QStringList{QStringLiteral("zorpity")});

        // A word that is not marked gets the usual menu only.
        menu.reset(field.contextMenuAt(pointAt(field, 0)));
        QVERIFY(!action(menu.get(), QStringLiteral("spell-add")));
    }

    void offSwitchClearsTheMarks()
    {
        ComposerField field;
        field.setPlainText(QStringLiteral("teh"));
        QCOMPARE(marked(field), QStringList{QStringLiteral("teh")});
        // The text stays untouched here, so the switch alone must refresh a field that already
        // exists.
        appSpelling().setEnabled(false);
        QCOMPARE(marked(field), QStringList());
        appSpelling().setEnabled(true);
        QCOMPARE(marked(field), QStringList{QStringLiteral("teh")});
    }

private:
    // Holds the words file's directory until the next init() replaces it, which deletes the old
    // one.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_MAIN(TestComposerSpelling)
#include "tst_composer_spelling.moc"
