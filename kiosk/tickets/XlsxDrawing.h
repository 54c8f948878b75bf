#pragma once
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "kiosk/tickets/ImageSize.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sheet.h"
#include "kiosk/tickets/XlsxPackage.h"

namespace velmar {

// Where cells lie on a worksheet, in points: what picture anchors count from.
class SheetGeometry {
 public:
  virtual ~SheetGeometry() = default;
  virtual double ColLeft(int col) const = 0;
  virtual double RowTop(int row) const = 0;
  // The column (or row) holding a coordinate, and the offset into it.
  virtual std::pair<int, double> ColAt(double x) const = 0;
  virtual std::pair<int, double> RowAt(double y) const = 0;
};

// The pictures of one worksheet: its drawing part and the anchors in it.
class XlsxDrawing {
 public:
  // worksheet: the root element of the sheet's XML, which gets the <drawing>
  // reference when a drawing part has to be made.
  XlsxDrawing(XlsxPackage& package, std::string sheetPart, pugi::xml_node worksheet,
              const SheetGeometry& geometry);

  // Places the picture's bytes at the rectangle as a one-cell anchor.
  bool AddPicture(const std::string& bytes, const ImageKind& kind, const PtRect& at,
                  std::string& error);
  // The rectangles of the pictures already on the sheet.
  std::vector<PtRect> Pictures() const;

 private:
  // The sheet's drawing part, created with its relationship when asked to.
  std::string DrawingPart(bool create) const;
  PtRect AnchorRect(pugi::xml_node anchor) const;

  XlsxPackage& package_;
  std::string sheetPart_;
  pugi::xml_node worksheet_;
  const SheetGeometry& geometry_;
};

}  // namespace velmar
