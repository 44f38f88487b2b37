#include "enrolla/anchors.h"

#include <QtWidgets/QWidget>

namespace enrolla {

void Anchors::Place(QWidget* widget, QRect geometry, unsigned anchors) {
  widget->setGeometry(geometry);
  entries_.push_back({widget, geometry, anchors});
}

void Anchors::Apply(QSize clientSize) const {
  int dx = clientSize.width() - design_.width();
  int dy = clientSize.height() - design_.height();
  for (const Entry& e : entries_) {
    QRect r = e.geometry;
    // Anchored to both edges: stretch; to the far edge only: move; otherwise stay.
    if (e.anchors & kRight) {
      if (e.anchors & kLeft) r.setWidth(r.width() + dx); else r.translate(dx, 0);
    }
    if (e.anchors & kBottom) {
      if (e.anchors & kTop) r.setHeight(r.height() + dy); else r.translate(0, dy);
    }
    e.widget->setGeometry(r);
  }
}

}  // namespace enrolla
