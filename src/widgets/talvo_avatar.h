#pragma once

// The square initials avatar and the presence dot, drawn wherever a person appears.

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace murel {


// A square of SIZE with corner radius 4 filled with avatarColor(USERID) and the initials centred in
// white, heaviest weight, at 0.45 × the size. Drawn on BACKDROP (when given) in a colour close to it, the
// square gets a light edge so that it still shows as a square.
void paintAvatar(QPainter &painter, const QRectF &rect, const QString &userId, const QString &initials,
                 const QColor &backdrop = QColor());

// The 9 × 9 presence dot centred on CENTER inside a 1.5-wide ring of RING: filled green when ACTIVE,
// otherwise a hollow ring in AWAY.
void paintPresenceDot(QPainter &painter, const QPointF &center, bool active, const QColor &ring, const QColor &away);

// TalvoAvatar as a widget.
class TalvoAvatar : public QWidget {
    Q_OBJECT
public:
    TalvoAvatar(const QString &userId, const QString &initials, int size, QWidget *parent = nullptr);

    const QString &userId() const { return m_userId; }
    const QString &initials() const { return m_initials; }
    void setPerson(const QString &userId, const QString &initials);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_userId;
    QString m_initials;
};

} // namespace murel
