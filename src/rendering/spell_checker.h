#pragma once

// Spell checking for what people type: which words of a line are checked at all, a dictionary of
// the system's (plus the person's own words) that answers for them, and the device setting that
// turns it on and picks the language. Pure: no widgets; the message box paints and offers the fixes.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct Hunhandle;

namespace murel {


// A word of a line: its offset and length in that line.
struct SpellWord {
    int start = 0;
    int length = 0;
    friend bool operator==(const SpellWord &, const SpellWord &) = default;
};

// The words of one line of a draft that are worth checking. Left out: code spans (and the rest of a
// line after an unclosed backtick), fence lines, mentions and links (<...>, @name, #channel, anything
// with "://", "www." or a dot inside, a leading slash), shortcodes (":name:" and a ":name" being
// typed), words with digits or an underscore, and single letters.
QList<SpellWord> spellCheckableWords(QStringView line);

// The folder of installed dictionaries: MUREL_SPELL_DICTIONARIES when set, else /usr/share/hunspell.
QString defaultSpellDictionaryDir();

// The languages with a dictionary (a .dic and an .aff) in DIRECTORY, sorted ("en_US", "de_DE").
QStringList installedSpellLanguages(const QString &directory);

// The language to check in by default: the locale's own when installed, else another of its
// language, else American English when installed; empty when nothing fits.
QString spellLanguageFor(const QString &localeName, const QStringList &installed);

// One dictionary with the person's own words and the words ignored for this run. Answers are cached
// per word, so checking a line again costs a hash lookup a word.
class SpellChecker {
public:
    // Loads LANGUAGE's dictionary from DIRECTORY and the words of WORDS_FILE (one a line; may be empty
    // or missing). Without the dictionary the checker is not ready and finds nothing misspelt.
    SpellChecker(const QString &directory, const QString &language, const QString &wordsFile = {});
    ~SpellChecker();
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    bool isReady() const { return m_handle != nullptr; }
    QString language() const { return m_language; }

    bool isMisspelt(QStringView word);
    // The checkable words of LINE that are misspelt.
    QList<SpellWord> misspeltWords(QStringView line);
    // Up to MAX replacements, best first.
    QStringList suggestions(QStringView word, int max = 5);

    // Takes WORD as correct from now on and keeps it in the words file.
    void addToDictionary(const QString &word);
    // Takes WORD as correct until the checker goes.
    void ignore(const QString &word);

private:
    QByteArray encode(QStringView word) const;
    QString decode(const char *text) const;

    Hunhandle *m_handle = nullptr;
    bool m_utf8 = true;
    QString m_language;
    QString m_wordsFile;
    QSet<QString> m_ownWords;
    QSet<QString> m_ignored;
    QHash<QString, bool> m_misspelt;
};

struct SpellPrefs {
    bool enabled = true;
    QString language; // empty: the system locale's
    friend bool operator==(const SpellPrefs &, const SpellPrefs &) = default;
};

class SpellStore {
public:
    virtual ~SpellStore() = default;
    virtual std::optional<SpellPrefs> read() = 0;
    virtual void write(const SpellPrefs &prefs) = 0;
};

// {"enabled":<bool>,"language":"<name>"} in the device file "spelling.json". A missing or malformed
// file reads as none; a member of the wrong type keeps its default; a failed write is dropped.
class FileSpellStore final : public SpellStore {
public:
    explicit FileSpellStore(QString directory);
    QString filePath() const;
    std::optional<SpellPrefs> read() override;
    void write(const SpellPrefs &prefs) override;

private:
    QString m_directory;
};

std::shared_ptr<SpellStore> openSpellStore();
// The device file of the person's own words.
QString deviceSpellWordsFile();

// Process-wide: the setting and the checker it makes. Emits changed() when what is misspelt may have
// changed (switched on or off, another language, a word added or ignored).
class SpellSetting : public QObject {
    Q_OBJECT
public:
    explicit SpellSetting(QObject *parent = nullptr);
    ~SpellSetting() override;

    bool enabled() const { return m_prefs.enabled; }
    void setEnabled(bool on);
    // The language chosen in Preferences (empty: the system's).
    QString chosenLanguage() const { return m_prefs.language; }
    void setLanguage(const QString &language);
    // The language checked in: the chosen one when installed, else the default; empty when none.
    QString language() const;
    QStringList installedLanguages() const;

    // The checker to ask, or null when checking is off or no dictionary fits.
    SpellChecker *checker();
    void addToDictionary(const QString &word);
    void ignore(const QString &word);

    void load();
    void setStore(std::shared_ptr<SpellStore> store);
    // Where the dictionaries and the person's words are; for the entry point and tests.
    void setDictionaryDir(const QString &directory);
    void setWordsFile(const QString &path);
    void setLocaleName(const QString &name);

signals:
    void changed();

private:
    void reset();

    SpellPrefs m_prefs;
    std::shared_ptr<SpellStore> m_store;
    QString m_directory;
    QString m_wordsFile;
    QString m_localeName;
    std::unique_ptr<SpellChecker> m_checker;
    bool m_checkerTried = false;
};

SpellSetting &appSpelling();

} // namespace murel
