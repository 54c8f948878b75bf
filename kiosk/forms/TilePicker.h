#pragma once
#include <QFont>
#include <QListWidget>
#include <QRect>
#include <string>
#include <vector>

namespace velmar {

// How a tile's text lies in the tile's inner rectangle: its type (by its
// length), the rectangle it is drawn in and the drawing flags.
struct TileTextLayout {
  QFont font;
  QRect rect;
  int flags = 0;
};
// scale: the tile's size to the size it was drawn for.
TileTextLayout LayTileText(const QRect& inner, const QString& text, double scale = 1.0);

class TileDelegate;

// The large tiles a driver chooses a place or a ship from: eight to a row,
// each drawn by the kiosk (white, a blue face with red type when chosen),
// dragged with a finger when there are more rows than the form shows.
class TTilePicker : public QListWidget {
  Q_OBJECT
 public:
  // width: the width the tiles share, eight to a row; resized, the tiles
  // and their type follow in proportion.
  TTilePicker(QWidget* parent, const QString& name, int width);

  // One tile per text, in order; nothing chosen.
  void SetTiles(const std::vector<std::string>& texts);
  // The chosen tile, -1 for none.
  int Chosen() const;
  QSize TileSize() const;

 signals:
  // A click on the tiles: the tile now chosen, or -1.
  void chosen(int index);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SizeTiles();

  int designWidth_;
  TileDelegate* delegate_ = nullptr;
};

}  // namespace velmar
