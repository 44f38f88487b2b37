// What Enrolla's two windows share: their font and the bitness shown in their captions.
#pragma once

#include <QtGui/QFont>
#include <QtCore/QString>

namespace enrolla {

inline constexpr char kBitness[] = "64 bit";

// Tahoma at a character height of 17 pixels; where it is missing, a condensed sans-serif font of
// about its width keeps the texts inside the columns they were laid out for.
inline QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(17);
  return font;
}

}  // namespace enrolla
