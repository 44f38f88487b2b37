/*
 * Works out each widget's rectangle from its stored design geometry and the difference between the
 * current and the design client size. Because results are never fed back into the stored geometry,
 * repeated resizing adds up no drift. The entries hold plain pointers, so a placed widget must
 * live as long as Apply may be called.
 */
#include "enrolla/anchors.h"

#include <QtWidgets/QWidget>

namespace enrolla {

void Anchors::Place(QWidget* widget, QRect geometry, unsigned anchors) {
  widget->setGeometry(geometry);
  entries_.push_back({widget, geometry, anchors, false});
}

void Anchors::PlaceAutoSized(QWidget* widget, QPoint position, unsigned anchors) {
  QRect geometry(position, widget->sizeHint());
  widget->setGeometry(geometry);
  entries_.push_back({widget, geometry, anchors, true});
}

void Anchors::Fit(QWidget* widget) {
  for (Entry& e : entries_) {
    if (e.widget != widget || !e.autoSized) continue;
    // Only the design size changes; the design position stays, so a right-anchored label keeps its
    // left edge and grows to the right.
    e.geometry.setSize(widget->sizeHint());
    QWidget* parent = widget->parentWidget();
    widget->setGeometry(Placed(e, parent ? parent->size() : design_));
  }
}

void Anchors::Apply(QSize clientSize) const {
  for (const Entry& e : entries_) e.widget->setGeometry(Placed(e, clientSize));
}

QRect Anchors::Placed(const Entry& e, QSize clientSize) const {
  int dx = clientSize.width() - design_.width();
  int dy = clientSize.height() - design_.height();
  // With a design width of 655 and a client width of 755, dx is 100: a widget at 24 and 382 wide
  // grows to 482 if anchored left and right, while one at 418 anchored right only moves to 518.
  QRect r = e.geometry;
  // Anchored to both edges: stretch; to the far edge only: move; otherwise stay.
  if (e.anchors & kRight) {
    if (e.anchors & kLeft) r.setWidth(r.width() + dx); else r.translate(dx, 0);
  }
  if (e.anchors & kBottom) {
    if (e.anchors & kTop) r.setHeight(r.height() + dy); else r.translate(0, dy);
  }
  return r;
}

}  // namespace enrolla
