// What Enrolla's two windows share: their font and the bitness shown in their captions.
#pragma once

#include <QtGui/QFont>
#include <QtCore/QString>

namespace enrolla {

inline constexpr char kBitness[] = "64 bit";

// Tahoma at a character height of 17 pixels (falls back to the nearest sans-serif font).
inline QFont WindowFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(17);
  return font;
}

}  // namespace enrolla
