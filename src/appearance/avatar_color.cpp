#include "appearance/avatar_color.h"

#include <array>

namespace murel {

QColor avatarColor(QStringView userId)
{
    static constexpr std::array<QRgb, 8> palette{
        0xFF3F0E40, 0xFF1264A3, 0xFF007A5A, 0xFFE01E5A, 0xFF9A6D00, 0xFF6B4FBB, 0xFF2A6E6E, 0xFFB8442A,
    };
    // h × 31 + c over the UTF-16 units, multiplied in 32 bits and kept to the low 31 bits each step.
    quint32 h = 0;
    for (QChar c : userId)
        h = (h * 31u + c.unicode()) & 0x7FFFFFFFu;
    return QColor::fromRgba(palette[h % palette.size()]);
}

} // namespace murel
