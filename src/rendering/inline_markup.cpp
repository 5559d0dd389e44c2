#include "rendering/inline_markup.h"

namespace murel {

namespace {

bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// The next place of one character at or after a place that never moves back: each character of the
// text is looked at once however often it is asked.
class Cursor {
public:
    Cursor(QStringView text, char16_t wanted) : m_text(text), m_wanted(wanted) {}

    // The first place at or after FROM that holds the character, or the text's length. FROM never
    // decreases from one call to the next.
    qsizetype from(qsizetype from)
    {
        if (from <= m_found)
            return m_found;
        m_found = from;
        while (m_found < m_text.size() && m_text[m_found].unicode() != m_wanted)
            ++m_found;
        return m_found;
    }

private:
    QStringView m_text;
    char16_t m_wanted;
    qsizetype m_found = -1;
};

} // namespace

QList<InlineToken> inlineMarkupTokens(QStringView text)
{
    QList<InlineToken> tokens;
    const qsizetype n = text.size();
    Cursor closeAngle(text, u'>');
    Cursor bar(text, u'|');
    Cursor star(text, u'*');
    Cursor underscore(text, u'_');
    Cursor tilde(text, u'~');
    Cursor backquote(text, u'`');

    auto startsWithAt = [&](qsizetype at, QStringView word) {
        return at + word.size() <= n && text.mid(at, word.size()) == word;
    };
    // The text between two equal markers with at least one other character between them.
    auto paired = [&](qsizetype p, Cursor &closing, InlineMarkupGroup kind) -> std::optional<InlineToken> {
        const qsizetype close = closing.from(p + 1);
        if (close >= n || close == p + 1)
            return std::nullopt;
        return InlineToken{kind, p, close + 1, p + 1, close, 0, 0};
    };
    auto angled = [&](qsizetype p) -> std::optional<InlineToken> {
        const qsizetype gt = closeAngle.from(p + 1);
        if (text.mid(p + 1).startsWith(u'@')) {
            qsizetype q = p + 2;
            while (q < n && q < p + 2 + 36 && (isHex(text[q]) || text[q] == u'-'))
                ++q;
            if (q == p + 2 + 36 && q < n && text[q] == u'>')
                return InlineToken{inlineMentionId, p, q + 1, p + 2, q, 0, 0};
        }
        if (text.mid(p + 1).startsWith(u'!')) {
            for (QStringView word : {u"here", u"channel", u"everyone"}) {
                if (startsWithAt(p + 2, word) && p + 2 + word.size() < n && text[p + 2 + word.size()] == u'>')
                    return InlineToken{inlineBroadcast, p, p + 3 + word.size(), p + 2, p + 2 + word.size(), 0, 0};
            }
        }
        // <target|label>: the target runs to the first "|" or ">", the label to the next ">".
        if (gt < n) {
            const qsizetype pipe = bar.from(p + 1);
            if (pipe < gt && pipe > p + 1 && gt > pipe + 1)
                return InlineToken{inlineLinkTarget, p, gt + 1, p + 1, pipe, pipe + 1, gt};
            for (QStringView scheme : {u"https://", u"http://"}) {
                if (startsWithAt(p + 1, scheme) && gt > p + 1 + scheme.size())
                    return InlineToken{inlineBareLink, p, gt + 1, p + 1, gt, 0, 0};
            }
        }
        return std::nullopt;
    };
    auto colour = [&](qsizetype p) -> std::optional<InlineToken> {
        qsizetype digits = 0;
        bool letter = false;
        while (digits < 7 && p + 1 + digits < n && isHex(text[p + 1 + digits])) {
            letter = letter || text[p + 1 + digits].isLetter();
            ++digits;
        }
        // Six digits not followed by a seventh, else three not followed by a fourth. Only digits
        // ("#118") is a number people refer to, not a colour.
        if (!letter)
            return std::nullopt;
        for (qsizetype want : {6, 3}) {
            if (digits == want)
                return InlineToken{inlineColour, p, p + 1 + want, p + 1, p + 1 + want, 0, 0};
        }
        return std::nullopt;
    };
    // An address typed into the text: it starts a word and runs to the next space or "<"; punctuation
    // that ends the sentence, and a ")" that closes nothing inside it, are not part of it.
    auto address = [&](qsizetype p) -> std::optional<InlineToken> {
        if (p > 0 && !text[p - 1].isSpace() && !QStringView(u"([{\"'").contains(text[p - 1]))
            return std::nullopt;
        qsizetype head = 0;
        for (QStringView start : {u"https://", u"http://", u"www."}) {
            if (text.mid(p, start.size()).compare(start, Qt::CaseInsensitive) == 0) {
                head = start.size();
                break;
            }
        }
        if (head == 0)
            return std::nullopt;
        qsizetype end = p + head;
        int open = 0;
        int closed = 0;
        while (end < n && !text[end].isSpace() && text[end] != u'<' && text[end] != u'>') {
            open += text[end] == u'(' ? 1 : 0;
            closed += text[end] == u')' ? 1 : 0;
            ++end;
        }
        while (end > p + head) {
            const QChar last = text[end - 1];
            if (QStringView(u".,;:!?'\"*_~").contains(last)) {
                --end;
            } else if (last == u')' && closed > open) {
                --closed;
                --end;
            } else {
                break;
            }
        }
        // A host after the start: "www." or "https://" alone is not an address.
        if (end <= p + head)
            return std::nullopt;
        return InlineToken{inlineAddress, p, end, p, end, 0, 0};
    };

    qsizetype p = 0;
    while (p < n) {
        std::optional<InlineToken> token;
        switch (text[p].unicode()) {
        case u'<':
            token = angled(p);
            break;
        case u'*':
            token = paired(p, star, inlineBold);
            break;
        case u'_':
            token = paired(p, underscore, inlineItalic);
            break;
        case u'~':
            token = paired(p, tilde, inlineStrike);
            break;
        case u'`':
            token = paired(p, backquote, inlineCode);
            break;
        case u'#':
            token = colour(p);
            break;
        case u'h':
        case u'H':
        case u'w':
        case u'W':
            token = address(p);
            break;
        default:
            break;
        }
        if (token) {
            tokens.append(*token);
            p = token->end;
        } else {
            ++p;
        }
    }
    return tokens;
}

} // namespace murel
