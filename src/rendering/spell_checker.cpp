/*
 * Picks the words worth checking out of a line, asks a Hunspell dictionary about them, and keeps
 * the device setting that decides which dictionary that is. A line goes through
 * spellCheckableWords, then its words through isMisspelt, which consults the answer cache, the
 * ignored and own words, and last Hunspell. SpellSetting makes its SpellChecker on the first
 * checker() call that needs one and drops it in reset(), so a pointer from checker() must not be
 * kept across a change of setting. Preferences are read only once setStore has been followed by
 * load().
 */
#include "rendering/spell_checker.h"

#include "appearance/device_color_mode.h"
#include "appearance/platform_bindings_io.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <hunspell.h>

namespace murel {

namespace {

// Marks count so that a letter followed by a combining accent stays one word instead of breaking
// at the accent.
bool isLetterish(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

bool isShortcodeChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'+' || c == u'-';
}

bool isApostrophe(QChar c)
{
    return c == u'\'' || c == u'\u2019';
}

// A whitespace-separated piece that is an address, a mention, a channel or a path as a whole.
bool isLinkLike(QStringView chunk)
{
    if (chunk.startsWith(u'@') || chunk.startsWith(u'#') || chunk.startsWith(u'/'))
        return true;
    if (chunk.contains(u"://") || chunk.startsWith(u"www.", Qt::CaseInsensitive) || chunk.contains(u'@'))
        return true;
    // The dot must stand between two letters or digits, so the full stop in "done." does not hide
    // the word, while "e.g." is passed over as a whole.
    for (qsizetype i = 1; i + 1 < chunk.size(); ++i) {
        if (chunk[i] == u'.' && isLetterish(chunk[i - 1]) && isLetterish(chunk[i + 1]))
            return true; // example.com, notes.txt
    }
    return false;
}

// The words of a piece without spaces, code spans or angle brackets.
void wordsOfChunk(QStringView line, int from, int to, QList<SpellWord> &out)
{
    // Offsets count from the start of the line, not of the piece, so the results can be used on
    // the line as they are.
    int j = from;
    while (j < to) {
        const QChar c = line[j];
        if (c == u':') {
            int k = j + 1;
            while (k < to && isShortcodeChar(line[k]))
                ++k;
            // At least one character is needed between the colons: ":+1:" at offset 0 has k = 3
            // and scanning resumes at 4, while "::" falls through and is stepped over colon by
            // colon.
            if (k > j + 1 && k < to && line[k] == u':') { // :name:
                j = k + 1;
                continue;
            }
            // Only a colon that opens the piece counts as a shortcode in progress. In "note:abc"
            // the colon is merely stepped over and "abc" is still checked.
            if (k > j + 1 && k == to && j == from) { // ":name" being typed
                j = to;
                continue;
            }
            ++j;
            continue;
        }
        if (!isLetterish(c)) {
            ++j;
            continue;
        }
        int k = j;
        bool skip = false;
        // An apostrophe or underscore joins a word only when a letter or digit follows it. "don't"
        // is one word of length 5, "dogs'" ends before the quote with length 4, and "_foo_" yields
        // plain "foo", whereas "snake_case" is consumed whole and skipped.
        while (k < to) {
            const QChar d = line[k];
            if (isLetterish(d)) {
                // The scan goes on after a digit so that all of "abc1def" is dropped, rather than
                // leaving "def" to be checked by itself.
                if (d.isDigit() || d.isNumber())
                    skip = true;
                ++k;
            } else if ((isApostrophe(d) || d == u'_') && k + 1 < to && isLetterish(line[k + 1])) {
                if (d == u'_')
                    skip = true; // an identifier
                ++k;
            } else {
                break;
            }
        }
        if (!skip && k - j > 1)
            out.append({j, k - j});
        j = k;
    }
}

} // namespace

QList<SpellWord> spellCheckableWords(QStringView line)
{
    QList<SpellWord> out;
    if (line.trimmed().startsWith(u"```"))
        return out;
    const int n = int(line.size());
    int i = 0;
    while (i < n) {
        const QChar c = line[i];
        if (c == u'`') {
            const qsizetype close = line.indexOf(u'`', i + 1);
            if (close < 0)
                return out; // code being typed
            // Resumes after the closing backtick. In "see `x` now" the span covers offsets 4 to 6,
            // which leaves the words {0, 3} and {8, 3}.
            i = int(close) + 1;
            continue;
        }
        if (c == u'<') {
            const qsizetype close = line.indexOf(u'>', i + 1);
            // An unclosed "<" is stepped over alone, unlike an unclosed backtick, so the text
            // after it is still checked.
            i = close < 0 ? i + 1 : int(close) + 1;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // The character at i is neither a space, a backtick nor "<" here, so the piece holds at
        // least one character and the outer loop moves forward.
        int end = i;
        while (end < n && !line[end].isSpace() && line[end] != u'`' && line[end] != u'<')
            ++end;
        if (!isLinkLike(line.mid(i, end - i)))
            wordsOfChunk(line, i, end, out);
        i = end;
    }
    return out;
}

QString defaultSpellDictionaryDir()
{
    const QString fromEnvironment = environmentText("MUREL_SPELL_DICTIONARIES");
    return fromEnvironment.isEmpty() ? QStringLiteral("/usr/share/hunspell") : fromEnvironment;
}

QStringList installedSpellLanguages(const QString &directory)
{
    // QDir takes an empty path as the working directory, which would list dictionaries from
    // wherever the program was started.
    if (directory.isEmpty())
        return {};
    const QDir dir(directory);
    QStringList languages;
    for (const QFileInfo &dic : dir.entryInfoList({QStringLiteral("*.dic")}, QDir::Files | QDir::Readable, QDir::Name)) {
        const QString name = dic.completeBaseName();
        if (dir.exists(name + QStringLiteral(".aff")))
            languages.append(name);
    }
    return languages;
}

QString spellLanguageFor(const QString &localeName, const QStringList &installed)
{
    if (installed.contains(localeName))
        return localeName;
    const QString language = localeName.section(u'_', 0, 0);
    // With "de_AT" asked for and "de_DE" and "en_US" installed, the part before the underscore
    // matches "de_DE". The first match wins, so the order of the installed list decides between
    // several regions.
    if (!language.isEmpty()) {
        for (const QString &name : installed) {
            if (name.section(u'_', 0, 0) == language)
                return name;
        }
    }
    return installed.contains(QStringLiteral("en_US")) ? QStringLiteral("en_US") : QString();
}

SpellChecker::SpellChecker(const QString &directory, const QString &language, const QString &wordsFile)
    : m_language(language), m_wordsFile(wordsFile)
{
    const QDir dir(directory);
    const QString aff = dir.filePath(language + QStringLiteral(".aff"));
    const QString dic = dir.filePath(language + QStringLiteral(".dic"));
    // Returning here leaves m_handle null, which is what isReady() reports and what the checking
    // methods test before they call Hunspell.
    if (language.isEmpty() || !QFileInfo(aff).isReadable() || !QFileInfo(dic).isReadable())
        return;
    m_handle = Hunspell_create(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
    if (!m_handle)
        return;
    const char *encoding = Hunspell_get_dic_encoding(m_handle);
    // Words must reach Hunspell in the dictionary's own encoding. This flag settles it for
    // encode() and decode() alike, and must be set before the own words are added below.
    m_utf8 = !encoding || qstricmp(encoding, "UTF-8") == 0;
    if (!m_wordsFile.isEmpty()) {
        if (const std::optional<QByteArray> bytes = readWholeFile(m_wordsFile)) {
            for (const QString &line : QString::fromUtf8(*bytes).split(u'\n', Qt::SkipEmptyParts)) {
                const QString word = line.trimmed();
                if (!word.isEmpty()) {
                    m_ownWords.insert(word);
                    // Hunspell keeps added words only in memory, so they are handed over again for
                    // each new handle.
                    Hunspell_add(m_handle, encode(word).constData());
                }
            }
        }
    }
}

SpellChecker::~SpellChecker()
{
    if (m_handle)
        Hunspell_destroy(m_handle);
}

QByteArray SpellChecker::encode(QStringView word) const
{
    return m_utf8 ? word.toUtf8() : word.toLatin1();
}

QString SpellChecker::decode(const char *text) const
{
    return m_utf8 ? QString::fromUtf8(text) : QString::fromLatin1(text);
}

bool SpellChecker::isMisspelt(QStringView word)
{
    if (!m_handle || word.isEmpty())
        return false;
    const QString key = word.toString();
    // The cache is keyed by the word as typed, so whatever changes a verdict must also remove the
    // word's entry, as addToDictionary and ignore do.
    if (const auto it = m_misspelt.constFind(key); it != m_misspelt.cend())
        return *it;
    bool misspelt = !m_ignored.contains(key) && !m_ownWords.contains(key);
    if (misspelt) {
        // Apostrophes typed as the typographic one are checked as the plain one.
        QString plain = key;
        plain.replace(u'\u2019', u'\'');
        // Hunspell_spell returns 0 for a word it does not accept.
        misspelt = Hunspell_spell(m_handle, encode(plain).constData()) == 0;
    }
    m_misspelt.insert(key, misspelt);
    return misspelt;
}

QList<SpellWord> SpellChecker::misspeltWords(QStringView line)
{
    QList<SpellWord> out;
    if (!m_handle)
        return out;
    for (const SpellWord &w : spellCheckableWords(line)) {
        if (isMisspelt(line.mid(w.start, w.length)))
            out.append(w);
    }
    return out;
}

QStringList SpellChecker::suggestions(QStringView word, int max)
{
    QStringList out;
    if (!m_handle || word.isEmpty() || max <= 0)
        return out;
    char **list = nullptr;
    const int count = Hunspell_suggest(m_handle, &list, encode(word).constData());
    for (int i = 0; i < count && out.size() < max; ++i)
        out.append(decode(list[i]));
    // The list belongs to Hunspell and is freed with the count it came with; decode() has copied
    // the strings by now.
    if (list)
        Hunspell_free_list(m_handle, &list, count);
    return out;
}

void SpellChecker::addToDictionary(const QString &word)
{
    const QString w = word.trimmed();
    // The words file holds one word a line, so a word with a line break would come back as two.
    if (w.isEmpty() || w.contains(u'\n') || m_ownWords.contains(w))
        return;
    m_ownWords.insert(w);
    m_misspelt.remove(w);
    if (m_handle)
        Hunspell_add(m_handle, encode(w).constData());
    if (m_wordsFile.isEmpty())
        return;
    // The whole file is rewritten from the set. Sorting gives it a stable order, since a QSet has
    // none: "zeta" and "alpha" are saved as "alpha", then "zeta".
    QStringList words(m_ownWords.cbegin(), m_ownWords.cend());
    words.sort();
    replaceWholeFile(m_wordsFile, (words.join(u'\n') + u'\n').toUtf8());
}

void SpellChecker::ignore(const QString &word)
{
    m_ignored.insert(word);
    m_misspelt.remove(word);
}

namespace {
constexpr QLatin1String enabledKey("enabled");
constexpr QLatin1String languageKey("language");
} // namespace

FileSpellStore::FileSpellStore(QString directory) : m_directory(std::move(directory))
{
}

QString FileSpellStore::filePath() const
{
    return QDir(m_directory).filePath(QStringLiteral("spelling.json"));
}

std::optional<SpellPrefs> FileSpellStore::read()
{
    const std::optional<QJsonObject> o = readJsonObjectFile(filePath());
    if (!o)
        return std::nullopt;
    SpellPrefs prefs;
    // The type is tested first because toBool() gives false for anything but a boolean, which
    // would switch off a setting that is on by default.
    if (const QJsonValue v = o->value(enabledKey); v.isBool())
        prefs.enabled = v.toBool();
    if (const QJsonValue v = o->value(languageKey); v.isString())
        prefs.language = v.toString();
    return prefs;
}

void FileSpellStore::write(const SpellPrefs &prefs)
{
    const QJsonObject o{{enabledKey, prefs.enabled}, {languageKey, prefs.language}};
    replaceWholeFile(filePath(), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::shared_ptr<SpellStore> openSpellStore()
{
    return std::make_shared<FileSpellStore>(deviceStorageDir());
}

QString deviceSpellWordsFile()
{
    return QDir(deviceStorageDir()).filePath(QStringLiteral("spelling_words.txt"));
}

// No words file is set at first; until setWordsFile is called, added words last only as long as
// the checker.
SpellSetting::SpellSetting(QObject *parent)
    : QObject(parent), m_directory(defaultSpellDictionaryDir()), m_localeName(QLocale::system().name())
{
}

SpellSetting::~SpellSetting() = default;

// Drops the checker, and with it the words ignored so far, and lets checker() try again. The
// signal comes last so that a listener calling checker() at once gets one made from the new
// settings.
void SpellSetting::reset()
{
    m_checker.reset();
    m_checkerTried = false;
    emit changed();
}

void SpellSetting::setEnabled(bool on)
{
    if (on == m_prefs.enabled)
        return;
    m_prefs.enabled = on;
    if (m_store)
        m_store->write(m_prefs);
    reset();
}

void SpellSetting::setLanguage(const QString &language)
{
    if (language == m_prefs.language)
        return;
    m_prefs.language = language;
    if (m_store)
        m_store->write(m_prefs);
    reset();
}

QStringList SpellSetting::installedLanguages() const
{
    return installedSpellLanguages(m_directory);
}

// A chosen language that is not installed is passed over but stays in the preferences, so it takes
// effect again once its dictionary is there. The folder is listed on every call.
QString SpellSetting::language() const
{
    const QStringList installed = installedLanguages();
    if (!m_prefs.language.isEmpty() && installed.contains(m_prefs.language))
        return m_prefs.language;
    return spellLanguageFor(m_localeName, installed);
}

SpellChecker *SpellSetting::checker()
{
    if (!m_prefs.enabled)
        return nullptr;
    // A failed attempt is remembered too; otherwise each call without a fitting dictionary would
    // list the folder again. A dictionary installed later is therefore noticed only after a
    // reset().
    if (!m_checkerTried) {
        m_checkerTried = true;
        const QString lang = language();
        if (!lang.isEmpty()) {
            auto made = std::make_unique<SpellChecker>(m_directory, lang, m_wordsFile);
            if (made->isReady())
                m_checker = std::move(made);
        }
    }
    return m_checker.get();
}

// The word goes to the checker in use; with checking off or no dictionary, nothing is stored and
// no signal is sent.
void SpellSetting::addToDictionary(const QString &word)
{
    if (SpellChecker *c = checker()) {
        c->addToDictionary(word);
        emit changed();
    }
}

void SpellSetting::ignore(const QString &word)
{
    if (SpellChecker *c = checker()) {
        c->ignore(word);
        emit changed();
    }
}

void SpellSetting::load()
{
    if (!m_store)
        return;
    const std::optional<SpellPrefs> stored = m_store->read();
    // Equal preferences leave a checker already made, and its ignored words, in place.
    if (!stored || *stored == m_prefs)
        return;
    m_prefs = *stored;
    reset();
}

void SpellSetting::setStore(std::shared_ptr<SpellStore> store)
{
    m_store = std::move(store);
}

// Resets even when the path is the same, which makes the next checker() look at the folder afresh.
void SpellSetting::setDictionaryDir(const QString &directory)
{
    m_directory = directory;
    reset();
}

void SpellSetting::setWordsFile(const QString &path)
{
    m_wordsFile = path;
    reset();
}

void SpellSetting::setLocaleName(const QString &name)
{
    m_localeName = name;
    reset();
}

// Made on first use and never deleted, so its destructor does not run at exit; preferences and
// added words are written at the time of the change, not on destruction.
SpellSetting &appSpelling()
{
    static SpellSetting *setting = new SpellSetting();
    return *setting;
}

} // namespace murel
