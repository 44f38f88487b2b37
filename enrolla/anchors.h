// Keeps child widgets at fixed distances from the edges they are anchored to when their parent is
// resized, the way the controls of a form designed at a fixed size follow its edges.
#pragma once

#include <QtCore/QRect>
#include <QtCore/QSize>
#include <vector>

class QWidget;

namespace enrolla {

enum Anchor : unsigned { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };

class Anchors {
 public:
  // designSize: the parent's client size that the widgets' geometries were given for.
  explicit Anchors(QSize designSize) : design_(designSize) {}
  // Places the widget at its design geometry and remembers its anchors.
  void Place(QWidget* widget, QRect geometry, unsigned anchors = kLeft | kTop);
  // Places a widget that sizes itself to its content (a label showing all of its text) at x, y.
  void PlaceAutoSized(QWidget* widget, QPoint position, unsigned anchors = kLeft | kTop);
  // Sizes an auto-sized widget to its content anew, after its text changed.
  void Fit(QWidget* widget);
  // Moves and stretches every placed widget for the parent's new client size.
  void Apply(QSize clientSize) const;

 private:
  struct Entry {
    QWidget* widget;
    QRect geometry;
    unsigned anchors;
    bool autoSized;
  };
  QRect Placed(const Entry& e, QSize clientSize) const;
  QSize design_;
  std::vector<Entry> entries_;
};

}  // namespace enrolla
